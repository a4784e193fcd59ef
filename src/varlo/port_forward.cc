/*
 * Looks up a batch job on a remote login host over ssh and forwards a local port to one of that
 * job's nodes. findJobOnRemote drains ssh's standard output, waits for ssh to end and passes the
 * text to parseRemoteJobList, which decodes what follows the first marker as JSON. PortForward
 * picks the node by index from the job found and then starts a second ssh that carries the
 * forward.
 */
#include "varlo/port_forward.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log.h"
#include "platform/process.h"
#include "varlo/job_json.h"

namespace varlo {

using platform::Fail;
using platform::FailWrap;
using platform::Result;

Result<std::vector<Job>> parseRemoteJobList(std::string_view output) {
  constexpr std::string_view kMarker = "varlo";
  size_t at = output.find(kMarker);
  if (at == std::string_view::npos) {
    // The whole output is the one part there is; show it to the user, since it
    // usually says why the remote login went wrong.
    platform::Diag(fmt::format("data: [{}]", output));
    return Fail("wrong output length: 1");
  }
  // The text handed on starts right after the marker's last letter, so "x\r\nvarlo\r\n[]" yields
  // "\r\n[]". The JSON parser skips the leading line break.
  auto jobs = ParseJobListJson(output.substr(at + kMarker.size()));
  if (!jobs) return FailWrap("unmarshal JSON output", jobs.error());
  return jobs;
}

Result<Job> findJobOnRemote(const std::string& machine, const std::string& job_name) {
  auto child = platform::Start({"ssh", "-tt", "-q", machine, kRemoteListCommand},
                               {.in = platform::Stdio::kNull,
                                .out = platform::Stdio::kPipe,
                                .err = platform::Stdio::kInherit});
  if (!child) return FailWrap("execute on remote", child.error());
  std::string output;
  char buf[65536];
  for (;;) {
    ssize_t n = read(child->stdout_fd(), buf, sizeof buf);
    // A read cut short by a signal is retried. End of file or any other read error ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, static_cast<size_t>(n));
  }
  child->CloseStdout();
  auto st = child->Wait();
  if (!st) return FailWrap("execute on remote", st.error());

  auto jobs = parseRemoteJobList(output);
  if (!jobs) return Fail(jobs.error());
  // Names are compared exactly, case included, and the first match in list order wins.
  for (Job& job : *jobs) {
    if (job.Name == job_name) return std::move(job);
  }
  return Fail("job not found");
}

platform::Status PortForward(const std::string& machine, const std::string& job_name, int64_t port,
                             int64_t node_index) {
  auto job = findJobOnRemote(machine, job_name);
  if (!job) return FailWrap("list nodes on remote", job.error());
  if (node_index < 0 || static_cast<uint64_t>(node_index) >= job->Nodes.size()) {
    return Fail("node ID is outside the node list range");
  }
  // The login node reaches the job nodes under their listed names, so no
  // rewriting here.
  const std::string& node = job->Nodes[static_cast<size_t>(node_index)];
  platform::Diag(fmt::format("Forwarding port {} to {}:{}", port, node, port));
  auto st =
      platform::Run({"ssh", "-N", "-q", fmt::format("-L {}:{}:{}", port, node, port), machine});
  if (!st) return FailWrap("execute ssh with port-forward", st.error());
  return {};
}

}  // namespace varlo
