// Child processes. Programs are found through PATH and started directly with
// an argument vector: no shell ever sees an argument, so no argument can change
// what runs. The child inherits only descriptors 0, 1 and 2.
#ifndef VARLO_PLATFORM_PROCESS_H_
#define VARLO_PLATFORM_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace varlo::platform {

// Finds `name` as the shell would: a name with a '/' is taken as a path,
// anything else is searched in the directories of PATH (an empty entry means
// the current directory). Fails with
// `exec: "NAME": executable file not found in $PATH`.
Result<std::string> LookPath(std::string_view name);

enum class Stdio {
  kInherit,  // share the caller's stream (the terminal)
  kPipe,     // a pipe whose other end the caller gets
  kMerge,    // stderr only: into the same pipe as stdout
  kNull,     // /dev/null
};

struct SpawnOptions {
  Stdio in = Stdio::kInherit;
  Stdio out = Stdio::kInherit;
  Stdio err = Stdio::kInherit;
};

// A started child. Owns the caller's ends of its pipes (close-on-exec).
// Wait() must be called once; the destructor closes the pipes and, when the
// child was not waited for, reaps it (blocking).
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  void CloseStdin();
  void CloseStdout();
  void CloseStderr();

  // Reaps the child. Fails with "exit status N" or "signal: NAME".
  Status Wait();

 private:
  friend Result<Child> Start(const std::vector<std::string>&, const SpawnOptions&);
  void Reset();
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// Starts argv[0] (looked up through PATH) with the given streams.
Result<Child> Start(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Runs a program on the caller's terminal and waits for it.
Status Run(const std::vector<std::string>& argv);

// Like Run, but feeds `input` to the child's standard input.
Status RunWithInput(const std::vector<std::string>& argv, std::string_view input);

// Runs a program, collecting its standard output and standard error together
// in the order they arrive. On failure the output is discarded.
Result<std::string> Output(const std::vector<std::string>& argv);

// Like Output, but keeps whatever was collected also when the program failed.
struct CombinedOutputResult {
  std::string output;
  Status status;
};
CombinedOutputResult CombinedOutput(const std::vector<std::string>& argv);

// Reads lines from a descriptor without ever holding more than `max_line`
// bytes. A line ends at '\n'; one '\r' right before it is dropped; a last line
// without '\n' still counts (with a trailing '\r' dropped too).
class LineReader {
 public:
  enum class Next { kLine, kEnd, kTooLong, kError };

  LineReader(int fd, size_t max_line) : fd_(fd), max_(max_line) {}

  // On kLine, *line views the line until the next call. kTooLong: a line
  // together with its '\n' does not fit in max_line bytes; nothing more is
  // delivered. kError: read(2) failed (errno in error_number()).
  Next Read(std::string_view* line);

  // Reads and drops everything up to the end of the input, so a writer on
  // the other end never blocks on us.
  void Drain();

  int error_number() const { return errno_; }

 private:
  int fd_;
  size_t max_;
  std::string buf_;
  size_t start_ = 0;  // first byte of the unread part of buf_
  size_t scanned_ = 0;  // bytes after start_ known to hold no '\n'
  bool eof_ = false;
  int errno_ = 0;
};

}  // namespace varlo::platform

#endif  // VARLO_PLATFORM_PROCESS_H_
