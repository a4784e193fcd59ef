#include "nest/nest.h"

#include <fmt/format.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "batchsystem/systems.h"
#include "nest/shell.h"
#include "platform/gotemplate.h"
#include "platform/json.h"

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
  namespace gt = platform::gotemplate;
  // The plain engine of job scripts: an argument is no HTML, so "x<5" or an
  // inserted "&" must reach the program as they are.
  return batchsystem::ExecTemplate(
      argument,
      gt::Value::Record("nest.Variables", {{"ConfigFilename", gt::Value(vars.ConfigFilename)},
                                           {"TaskID", gt::Value(vars.TaskID)},
                                           {"TotalTaskNumber", gt::Value(vars.TotalTaskNumber)}}));
}

Result<std::unique_ptr<Process>> RunCommand(const std::vector<std::string>& cmdline,
                                            const Variables& vars) {
  std::vector<std::string> argv;
  argv.reserve(cmdline.size());
  for (const auto& argument : cmdline) {
    auto rendered = RenderArgument(argument, vars);
    if (!rendered) {
      return FailWrap(fmt::format("executing template on argument {}", argument), rendered.error());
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

namespace {

// Serialises the pumps' writes: a batch that the kernel takes in parts (a
// full pipe) must not get the other pump's lines in between.
std::mutex output_mu;

// Collects formatted job log lines and hands them to the output in writes of
// whole lines. Lines of one read are written together, as long as they fit in
// PIPE_BUF, the size a pipe takes at once; a longer line goes out on its own.
class LineWriter {
 public:
  explicit LineWriter(const platform::Logger& logger) : logger_(logger) {}

  void Add(std::string_view message) {
    const std::time_t now = std::time(nullptr);
    if (now != head_time_ || head_.empty()) {
      // The logger's own line for an empty message, less its "}\n", is the
      // head of every line of this second: level, context, time.
      head_ = logger_.Format(platform::Level::kInfo, "", {}, now);
      head_.resize(head_.size() - 2);
      head_time_ = now;
    }
    line_.assign(head_);
    if (!message.empty()) {
      line_ += ",\"message\":";
      platform::AppendJsonStringLog(line_, message);
    }
    line_ += "}\n";
    if (!batch_.empty() && batch_.size() + line_.size() > PIPE_BUF) Flush();
    batch_ += line_;
  }

  void Flush() {
    if (batch_.empty()) return;
    {
      std::lock_guard<std::mutex> lock(output_mu);
      platform::WriteAll(logger_.fd(), batch_);
    }
    batch_.clear();
  }

 private:
  const platform::Logger& logger_;
  std::string head_;
  std::time_t head_time_ = 0;
  std::string line_;
  std::string batch_;
};

std::string_view WithoutCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

void Pump(int fd, const platform::Logger& logger) {
  LineWriter out(logger);
  std::vector<char> buf(kMaxLine);
  size_t start = 0;  // first byte not yet delivered
  size_t end = 0;    // end of the bytes read
  for (;;) {
    while (start < end) {
      const char* from = buf.data() + start;
      const void* nl = std::memchr(from, '\n', end - start);
      if (nl == nullptr) break;
      const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - from);
      out.Add(WithoutCR(std::string_view(from, len)));
      start += len + 1;
    }
    // Every complete line is out before the next read, which may wait.
    out.Flush();
    if (end - start == kMaxLine) {
      // A line that does not fit, with its "\n", in kMaxLine bytes ends the
      // logging of this stream; the rest is read and dropped so that the task
      // never blocks on a full pipe.
      platform::LineReader(fd, kMaxLine).Drain();
      return;
    }
    if (start > 0) {
      std::memmove(buf.data(), buf.data() + start, end - start);
      end -= start;
      start = 0;
    }
    ssize_t n = read(fd, buf.data() + end, buf.size() - end);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && end > start) {
      out.Add(WithoutCR(std::string_view(buf.data() + start, end - start)));
      out.Flush();
    }
    if (n <= 0) return;  // the end, or a read failure, which is logged as nothing
    end += static_cast<size_t>(n);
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
  auto child = platform::Start(
      {"node_exporter"},
      {.in = platform::Stdio::kNull, .out = platform::Stdio::kNull, .err = platform::Stdio::kNull});
  Status status = child ? child->Wait() : Status(Fail(child.error()));
  if (!status) platform::GlobalLogger().Error(status.error(), "run node head");
}

}  // namespace varlo::nest
