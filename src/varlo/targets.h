// The monitoring targets that "varlo proxy" serves at /targets: the nodes of
// the user's jobs, in the form that Prometheus HTTP service discovery reads.
#ifndef VARLO_VARLO_TARGETS_H_
#define VARLO_VARLO_TARGETS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "varlo/batchsystem.h"
#include "varlo/rewrite_node.h"

namespace varlo {

// node_exporter's port on every job node.
inline constexpr int64_t defaultNodeExporterPort = 9100;

// One target group: one job.
struct Target {
  std::map<std::string, std::string> Labels;  // "varlo_job" = the job's name
  std::vector<std::string> Targets;           // "NODE:9100", in node order
};

// One group per job that has nodes, in list order; jobs without nodes
// (waiting ones) give none. Node names are rewritten with `rewrite`, which the
// caller decides once for all of them (DetectNodeRewrite).
std::vector<Target> jobListToTargets(const std::vector<Job>& jobList, NodeRewrite rewrite);

// The groups as compact JSON, "labels" before "targets", strings escaped
// HTML-safe, followed by "\n". No groups: "[]\n".
std::string TargetsJson(const std::vector<Target>& targets);

// The side of an HTTP answer that a handler sees.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual void SetHeader(const std::string& name, const std::string& value) = 0;
  // Fixes the status. An answer whose handler never writes a body goes out
  // with this status and an empty body when the handler returns.
  virtual void WriteHeader(int status) = 0;
  // Sends the status, the headers and `body` as the complete answer (status
  // 200 unless WriteHeader chose another). Fails when the client has gone.
  virtual platform::Status Write(std::string_view body) = 0;
};

using HttpHandler = std::function<void(ResponseWriter&)>;

// The /targets handler bound to `driver`. Per request: asks the driver for the
// current user's jobs (on failure logs "query job list" and answers 500 with
// no body), decides the node rewriting once, answers 200 application/json with
// TargetsJson (logging "encode targets" when the answer cannot be sent).
HttpHandler PrometheusTargetsHandler(BatchSystem& driver);

}  // namespace varlo

#endif  // VARLO_VARLO_TARGETS_H_
