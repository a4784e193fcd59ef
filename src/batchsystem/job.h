// The job request: what a job script is rendered from. Field names are also
// the names job-script templates use ({{.Name}}, {{range .ExtraFlags}}).
#ifndef VARLO_BATCHSYSTEM_JOB_H_
#define VARLO_BATCHSYSTEM_JOB_H_

#include <cstdint>
#include <string>
#include <vector>

namespace varlo::batchsystem {

struct Job {
  std::string Name;
  std::string ConfigFilename;  // as typed after "varlo begin"; may be empty
  int64_t Nodes = 0;
  int64_t TasksPerNode = 0;
  std::string NodeType;
  std::string Partition;
  std::string Account;
  std::string Walltime;  // "HH:MM:SS", each part at least two digits
  std::string Email;
  std::vector<std::string> ExtraFlags;
  std::string WorkingDirectory;
  std::string OutputFile;
  std::string ErrorFile;
  std::vector<std::string> InitScript;
  std::vector<std::string> Runtime;
  std::string Executable;
  std::vector<std::string> Arguments;
};

}  // namespace varlo::batchsystem

#endif  // VARLO_BATCHSYSTEM_JOB_H_
