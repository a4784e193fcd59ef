// The program entry: the logger, the batch-system choice and the command
// table. Handlers only read their flags and arguments, call one workflow and
// put their context in front of its error.
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "batchsystem/detect.h"
#include "batchsystem/pbs/pbs.h"
#include "batchsystem/slurm/slurm.h"
#include "platform/cli.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/log.h"
#include "varlo/batchsystem.h"
#include "varlo/begin.h"
#include "varlo/list.h"
#include "varlo/logs.h"
#include "varlo/nest.h"
#include "varlo/on.h"
#include "varlo/port_forward.h"
#include "varlo/proxy.h"

namespace varlo {
namespace {

using platform::Error;
using platform::Fail;
using platform::FailWrap;
using platform::Status;
using platform::cli::Context;
using platform::cli::Flag;

// Fixed messages returned as they are; main prints them after "varlo: ".
const char kUnsupported[] = "unsupported batch system";
const char kNodeIdNotInteger[] = "node ID must be an integer";

// Go's strconv.Atoi: optional sign, decimal digits, no overflow.
bool ParseNodeIndex(const std::string& s, int64_t* out) {
  // An empty argument, as when the node ID is left out, gives node 0 instead of an error.
  if (s.empty()) {
    *out = 0;
    return true;
  }
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  // from_chars takes a leading '-' but not '+', so a '+' is stepped over here; a digit must follow
  // it, so "+" alone or "+-1" fails.
  if (*begin == '+') {
    ++begin;
    if (begin == end || !std::isdigit(static_cast<unsigned char>(*begin))) return false;
  }
  auto [ptr, ec] = std::from_chars(begin, end, *out);
  // The whole string must be used and must fit in int64: "12x" stops early, and too many digits
  // give result_out_of_range.
  return ec == std::errc() && ptr == end;
}

// The job name a command works on: the latest job's when --latest is given.
platform::Result<std::string> JobName(BatchSystem& driver, const Context& ctx) {
  // Without --latest, the first positional argument is the name, which is empty when none is
  // given.
  if (!ctx.Bool("latest")) return ctx.Arg(0);
  auto job = LatestJob(driver);
  if (!job) return FailWrap("looking up the latest job", job.error());
  return job->Name;
}

}  // namespace

// Chooses a driver once, builds the command table around it and runs the command line.
platform::Status run(int argc, char** argv) {
  platform::SetGlobalLogger(platform::Logger(1));

  std::unique_ptr<BatchSystem> driver;
  // Any other detected value leaves driver null; commands that need it then fail with
  // kUnsupported, while "on" and "port-forward" still work.
  const std::string detected = batchsystem::DetectBatchSystem();
  if (detected == "pbs") {
    driver = std::make_unique<pbs::PBS>();
  } else if (detected == "slurm") {
    driver = std::make_unique<slurm::Slurm>();
  }
  // Wraps a handler that needs a driver: without one it fails before looking
  // at any argument.
  auto with_driver = [&driver](std::function<Status(BatchSystem&, const Context&)> f) {
    // The driver is captured by reference, so each call sees the pointer chosen above and checks
    // it before reading any argument.
    return [&driver, f](const Context& ctx) -> Status {
      if (!driver) return Fail(kUnsupported);
      return f(*driver, ctx);
    };
  };

  platform::cli::App app;
  app.name = "varlo";
  app.help_name = "varlo";
  app.usage = "One tool for all HPC";
  app.author = std::string(VARLO_AUTHOR_NAME) + " <" + VARLO_AUTHOR_EMAIL + ">";

  app.commands.push_back(
      {"list",
       {"ls"},
       "list jobs",
       {Flag::Bool("all", "include jobs of other users"),
        Flag::Bool("full", "include more information on the job, e.g. job ID and node list"),
        Flag::String("state", "", "select the jobs with certain state"),
        Flag::Bool("json", "output the list in JSON format")},
       with_driver([](BatchSystem& d, const Context& ctx) -> Status {
         std::string state = ctx.String("state");
         // The state filter is upper-cased, so --state running selects the same jobs as RUNNING.
         std::transform(state.begin(), state.end(), state.begin(),
                        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
         auto st = ListJobs(d, ctx.Bool("all"), ctx.Bool("full"), ctx.Bool("json"), state);
         if (!st) return FailWrap("list error", st.error());
         return {};
       })});

  app.commands.push_back(
      {"logs",
       {},
       "get the logs of a job",
       {Flag::Bool("f", "tail the logs"),
        Flag::Int("n", 5120, "number of bytes from the end to show, 0 to start from the beginning"),
        Flag::Bool("latest", "use the latest running job"),
        Flag::Bool("err", "output error logs")},
       with_driver([](BatchSystem& d, const Context& ctx) -> Status {
         // With --latest, a failed lookup is returned with its own context and not wrapped as
         // "logs error".
         auto name = JobName(d, ctx);
         if (!name) return Fail(name.error());
         const std::string type = ctx.Bool("err") ? "err" : "out";
         // -f tails from n bytes before the end; without it the whole log is printed and n is not
         // used.
         auto st = ctx.Bool("f") ? Logtail(d, *name, type, ctx.Int("n")) : Logs(d, *name, type);
         if (!st) return FailWrap("logs error", st.error());
         return {};
       })});

  app.commands.push_back(
      {"begin",
       {},
       "begin a job",
       {Flag::String("f", "begin.toml", "path to begin.toml file"),
        Flag::Bool("dry", "dry run: print the job data only, do not submit")},
       with_driver([](BatchSystem& d, const Context& ctx) -> Status {
         // The first positional argument is passed through as given, empty when absent; --dry
         // prints the job data without submitting it.
         auto st = Begin(d, ctx.String("f"), ctx.Arg(0), ctx.Bool("dry"));
         if (!st) return FailWrap("begin", st.error());
         return {};
       })});

  app.commands.push_back(
      {"submit",
       {},
       "submit a job file without magic",
       {},
       with_driver([](BatchSystem& d, const Context& ctx) -> Status {
         // The file is submitted as it was read, with no Beginfile decoding or templating.
         auto data = platform::ReadFile(ctx.Arg(0));
         if (!data) return FailWrap("read job data file", data.error());
         auto st = d.Submit(*data);
         if (!st) return FailWrap("submit", st.error());
         return {};
       })});

  app.commands.push_back(
      {"cancel",
       {"stop"},
       "cancel jobs",
       {Flag::Bool("latest", "use the latest running job")},
       with_driver([](BatchSystem& d, const Context& ctx) -> Status {
         auto name = JobName(d, ctx);
         if (!name) return Fail(name.error());
         auto st = d.Cancel(*name);
         if (!st) return FailWrap("cancel error", st.error());
         return {};
       })});

  app.commands.push_back(
      {"shell",
       {},
       "login into nodes",
       {Flag::Bool("latest", "use the latest running job")},
       with_driver([](BatchSystem& d, const Context& ctx) -> Status {
         auto name = JobName(d, ctx);
         if (!name) return Fail(name.error());
         int64_t node = 0;
         // The second argument is the node index; a missing one means node 0.
         if (!ParseNodeIndex(ctx.Arg(1), &node)) return Fail(kNodeIdNotInteger);
         auto st = d.Shell(*name, node);
         if (!st) return FailWrap("ssh error", st.error());
         return {};
       })});

  app.commands.push_back(
      {"nest",
       {},
       "run nest",
       {Flag::Bool("no-command", "start nest without any command")},
       with_driver([](BatchSystem& d, const Context& ctx) -> Status {
         std::vector<std::string> cmdline = ctx.Args();
         // An empty command line still hands Nest one argument, an empty string, so cmdline[0]
         // always exists.
         if (cmdline.empty()) cmdline.emplace_back();
         auto st = Nest(d, cmdline, ctx.Bool("no-command"));
         if (!st) return FailWrap("nest", st.error());
         return {};
       })});

  app.commands.push_back({"proxy",
                          {},
                          "run service proxy",
                          {Flag::String("addr", "localhost:9100", "")},
                          with_driver([](BatchSystem& d, const Context& ctx) -> Status {
                            Proxy(d, ctx.String("addr"));
                          })});

  app.commands.push_back(
      {"on",
       {},
       "run varlo commands remotely, e.g., varlo on machine list",
       {},
       [](const Context& ctx) -> Status {
         std::vector<std::string> rest;
         // The first argument names the machine; everything after it is the varlo command to run
         // there.
         if (ctx.Args().size() > 1) rest.assign(ctx.Args().begin() + 1, ctx.Args().end());
         auto st = On(ctx.Arg(0), rest);
         if (!st) return FailWrap("varlo on remote", st.error());
         return {};
       }});

  app.commands.push_back(
      {"port-forward",
       {},
       "forward a TCP port to a job node on a cluster",
       {std::move(Flag::Int("port", 0, "port to forward")).Alias("p"),
        std::move(Flag::String("machine", "", "machine to connect to, i.e. login node")).Alias("m")},
       [](const Context& ctx) -> Status {
         int64_t node = 0;
         // The node ID, the port and the machine are checked in that order, so a bad node ID is
         // reported before any missing flag.
         if (!ParseNodeIndex(ctx.Arg(1), &node)) return Fail(kNodeIdNotInteger);
         // Port 0 is the default, so it means the flag was not given.
         if (ctx.Int("port") == 0) return Fail("port must be specified");
         if (ctx.String("machine").empty()) return Fail("machine must be specified");
         auto st = PortForward(ctx.String("machine"), ctx.Arg(0), ctx.Int("port"), node);
         if (!st) return FailWrap("ssh error", st.error());
         return {};
       }});

  // The whole argument vector, program name first, goes to the app.
  std::vector<std::string> args(argv, argv + argc);
  auto outcome = app.Run(args, std::cout, std::cerr);
  // Flushed here so the command's output reaches the reader before the process may end.
  std::cout.flush();
  // An exit code set by the app ends the process at once, before main can print a status.
  if (outcome.exit_code) std::exit(*outcome.exit_code);
  return outcome.status;
}

}  // namespace varlo

int main(int argc, char** argv) {
  // A reader that goes away (varlo list | head) must end a write with EPIPE,
  // not end the process halfway through cleanup.
  signal(SIGPIPE, SIG_IGN);
  // Whatever run returns, the process leaves through _Exit below, with 1 for an error and 0
  // otherwise.
  auto st = varlo::run(argc, argv);
  int status = 0;
  if (!st) {
    // The handler's wrapped error is printed once, behind the program name.
    std::cerr << "varlo: " << st.error().message() << "\n";
    status = 1;
  }
  // Background tasks (the job shell server beside a task of `nest`) may still
  // be inside the SSH and crypto libraries; ending without the libraries'
  // exit-time clean-up keeps it from being torn down under them.
  std::cout.flush();
  std::cerr.flush();
  // _Exit does not flush stdio, so the C++ and C streams are flushed by hand first.
  std::fflush(nullptr);
  std::_Exit(status);
}
