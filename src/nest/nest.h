// The task launcher: runs a task's command with the task variables filled
// into its arguments and turns every line of its output into a job log line
// on standard output. Also the two background tasks that keep the node's job
// shell server and metrics exporter running.
#ifndef VARLO_NEST_NEST_H_
#define VARLO_NEST_NEST_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "nest/node_head.h"
#include "nest/variables.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/process.h"

namespace varlo::nest {

// Attempts to start the shell server, and the pause after each failed one.
inline constexpr int maxRetries = 5;
inline constexpr std::chrono::seconds retryDelay{1};

// A task output line together with its "\n" must fit in this many bytes.
inline constexpr size_t kMaxLine = 65536;

// A started task command. Its two output pumps run until the command's
// output streams end; Wait must be called once, before destruction.
class Process {
 public:
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // Waits for the command and for its last output line to be logged.
  // Fails with the process runner's "exit status N" or "signal: NAME".
  platform::Status Wait();

 private:
  friend platform::Result<std::unique_ptr<Process>> RunCommand(
      const std::vector<std::string>& cmdline, const Variables& vars);
  Process() = default;
  void JoinPumps();

  platform::Child cmd_;
  // The pumps stand for the wait group: Wait joins them, and a pump ends
  // only after its stream ended and every line of it was written.
  std::thread wg_[2];
};

// Fills the task variables into one argument with the text-template engine
// (record type "nest.Variables": ConfigFilename, TaskID, TotalTaskNumber).
// Errors: "parse template: ..." or "execute template: ...".
platform::Result<std::string> RenderArgument(const std::string& argument, const Variables& vars);

// Renders every argument, starts cmdline[0] (found through PATH) with the
// caller's standard input and environment, and starts one pump per output
// stream. Errors: "executing template on argument %s: %w", "task start: %v".
platform::Result<std::unique_ptr<Process>> RunCommand(const std::vector<std::string>& cmdline,
                                                      const Variables& vars);

// Logs every line read from fd as an "info" job log line through logger,
// until the stream ends. A line that does not fit in kMaxLine ends the
// logging of the stream; the rest of it is read and dropped, so the writer
// never blocks on us.
void Pump(int fd, const platform::Logger& logger);

// The shell-server task: up to maxRetries calls of RunShellServer, retryDelay
// after each failed one; when all fail, logs the last error with the message
// "varlo: could not start shell server". Returns only then, or when another
// server already serves the node.
void ShellServerTask(NodeHead& node_head);

// The node-exporter task: once node_head is given, runs "node_exporter"
// with no arguments and its streams on /dev/null, and logs a failure to start
// it or an unsuccessful end as "run node head".
void NodeExporterTask(const NodeHead& node_head);

}  // namespace varlo::nest

#endif  // VARLO_NEST_NEST_H_
