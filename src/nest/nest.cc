#include "nest/nest.h"

#include <fmt/format.h>

#include "nest/shell.h"
#if __has_include("batchsystem/systems.h")
#include "batchsystem/systems.h"
#include "platform/gotemplate.h"
#define VARLO_HAVE_TEMPLATES 1
#endif

namespace varlo::nest {

using platform::Fail;
using platform::FailWrap;
using platform::Result;
using platform::Status;

Process::~Process() { JoinPumps(); }

void Process::JoinPumps() {
  for (auto& pump : wg_) {
    if (pump.joinable()) pump.join();
  }
}

Status Process::Wait() {
  auto status = cmd_.Wait();
  // The child has exited; its output has reached the pumps once both
  // streams end, which a pump sees as the end of its pipe.
  JoinPumps();
  cmd_.CloseStdout();
  cmd_.CloseStderr();
  return status;
}

Result<std::string> RenderArgument(const std::string& argument, const Variables& vars) {
#ifndef VARLO_HAVE_TEMPLATES
  (void)vars;
  return argument;  // TEMPORARY until the template engine lands
#else
  namespace gt = platform::gotemplate;
  gt::Value record = gt::Value::Record("nest.Variables",
                                       {{"ConfigFilename", gt::Value(vars.ConfigFilename)},
                                        {"TaskID", gt::Value(vars.TaskID)},
                                        {"TotalTaskNumber", gt::Value(vars.TotalTaskNumber)}});
  return batchsystem::ExecTemplate(argument, record);
#endif
}

Result<std::unique_ptr<Process>> RunCommand(const std::vector<std::string>& cmdline,
                                            const Variables& vars) {
  std::vector<std::string> argv;
  argv.reserve(cmdline.size());
  for (const auto& argument : cmdline) {
    auto rendered = RenderArgument(argument, vars);
    if (!rendered) {
      return FailWrap(fmt::format("executing template on argument {}", argument),
                      rendered.error());
    }
    argv.push_back(std::move(*rendered));
  }
  auto child = platform::Start(argv, {.in = platform::Stdio::kInherit,
                                      .out = platform::Stdio::kPipe,
                                      .err = platform::Stdio::kPipe});
  if (!child) return Fail("task start: " + child.error().message());

  std::unique_ptr<Process> process(new Process());
  process->cmd_ = std::move(*child);
  const platform::Logger& logger = platform::GlobalLogger();
  const int out = process->cmd_.stdout_fd();
  const int err = process->cmd_.stderr_fd();
  process->wg_[0] = std::thread([out, log = logger.With("stream", "stdout")] { Pump(out, log); });
  process->wg_[1] = std::thread([err, log = logger.With("stream", "stderr")] { Pump(err, log); });
  return process;
}

void Pump(int fd, const platform::Logger& logger) {
  platform::LineReader reader(fd, kMaxLine);
  std::string_view line;
  for (;;) {
    switch (reader.Read(&line)) {
      case platform::LineReader::Next::kLine:
        logger.Log(platform::Level::kInfo, line);
        continue;
      case platform::LineReader::Next::kTooLong:
        reader.Drain();
        return;
      case platform::LineReader::Next::kEnd:
      case platform::LineReader::Next::kError:
        return;
    }
  }
}

void ShellServerTask(NodeHead& node_head) {
  platform::Error last("");
  for (int attempt = 0; attempt < maxRetries; ++attempt) {
    auto status = RunShellServer(node_head);
    if (status) return;
    last = status.error();
    std::this_thread::sleep_for(retryDelay);
  }
  platform::GlobalLogger().Error(last, "varlo: could not start shell server");
}

void NodeExporterTask(const NodeHead& node_head) {
  node_head.Wait();
  auto child = platform::Start({"node_exporter"}, {.in = platform::Stdio::kNull,
                                                   .out = platform::Stdio::kNull,
                                                   .err = platform::Stdio::kNull});
  Status status = child ? child->Wait() : Status(Fail(child.error()));
  if (!status) platform::GlobalLogger().Error(status.error(), "run node head");
}

}  // namespace varlo::nest
