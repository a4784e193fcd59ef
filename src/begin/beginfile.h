// The Beginfile: a short TOML description of a job.
#ifndef VARLO_BEGIN_BEGINFILE_H_
#define VARLO_BEGIN_BEGINFILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace varlo::begin {

struct Beginfile {
  std::string Name;
  int64_t Nodes = 0;
  int64_t TasksPerNode = 0;
  std::string NodeType;
  std::string Partition;
  std::string Account;
  int64_t Walltime = 0;  // nanoseconds
  std::string Email;
  std::vector<std::string> ExtraFlags;
  std::string WorkingDirectory;
  std::vector<std::string> InitScript;
  std::vector<std::string> Runtime;
  std::string Executable;
  std::vector<std::string> Arguments;
};

// Reads and decodes the Beginfile at path. Keys match a field by exact name,
// else ignoring case; unknown keys and tables are ignored; a value of another
// type is an error. Walltime is a Go duration string or an integer count of
// nanoseconds. Errors: "decode file: " + the cause, which for TOML problems
// reads "toml: line N (last key \"K\"): ...".
platform::Result<Beginfile> ParseBeginfile(const std::string& path);

// The same for TOML text already read; `source` names it in messages.
platform::Result<Beginfile> DecodeBeginfile(std::string_view text, std::string_view source);

}  // namespace varlo::begin

#endif  // VARLO_BEGIN_BEGINFILE_H_
