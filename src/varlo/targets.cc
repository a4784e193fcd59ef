/*
 * Turns a batch system's job list into Prometheus HTTP service-discovery groups and serves them.
 * jobListToTargets builds one labelled group per job that has nodes. TargetsJson writes the groups
 * as JSON by hand. PrometheusTargetsHandler ties both to a request and asks the driver for jobs
 * while the node-rewrite decision runs alongside.
 */
#include "varlo/targets.h"

#include <fmt/format.h>

#include <future>
#include <system_error>

#include "platform/json.h"
#include "platform/log.h"

namespace varlo {

std::vector<Target> jobListToTargets(const std::vector<Job>& jobList, NodeRewrite rewrite) {
  std::vector<Target> targets;
  for (const Job& job : jobList) {
    // Nothing merges groups by label, so two jobs with the same name still give two groups.
    if (job.Nodes.empty()) continue;
    Target t;
    t.Labels["varlo_job"] = job.Name;
    t.Targets.reserve(job.Nodes.size());
    for (const std::string& node : job.Nodes) {
      t.Targets.push_back(
          fmt::format("{}:{}", ApplyNodeRewrite(node, rewrite), defaultNodeExporterPort));
    }
    targets.push_back(std::move(t));
  }
  return targets;
}

std::string TargetsJson(const std::vector<Target>& targets) {
  std::string out = "[";
  for (size_t i = 0; i < targets.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"labels\":{";
    bool first = true;
    // Labels is a std::map, so keys come out sorted and the output is the same on every run.
    for (const auto& [key, value] : targets[i].Labels) {
      if (!first) out += ',';
      first = false;
      platform::AppendJsonStringHtmlSafe(out, key);
      out += ':';
      platform::AppendJsonStringHtmlSafe(out, value);
    }
    out += "},\"targets\":[";
    for (size_t k = 0; k < targets[i].Targets.size(); ++k) {
      if (k > 0) out += ',';
      platform::AppendJsonStringHtmlSafe(out, targets[i].Targets[k]);
    }
    out += "]}";
  }
  out += "]\n";
  return out;
}

HttpHandler PrometheusTargetsHandler(BatchSystem& driver) {
  return [&driver](ResponseWriter& w) {
    // How this machine names the nodes does not depend on the job list, so it
    // is found out while the batch system answers, and only once per request.
    std::future<NodeRewrite> rewrite;
    // std::async throws system_error when no thread can be started. The deferred fallback then
    // runs the detection on this thread at get().
    try {
      rewrite = std::async(std::launch::async, DetectNodeRewrite);
    } catch (const std::system_error&) {
      rewrite = std::async(std::launch::deferred, DetectNodeRewrite);
    }
    auto jobs = driver.ListJobs(false);
    // The detection is waited for before the job-list check, so it has finished on both the error
    // path and the success path.
    NodeRewrite how = rewrite.get();
    if (!jobs) {
      platform::GlobalLogger().Error(jobs.error(), "query job list");
      w.WriteHeader(500);
      return;
    }
    w.SetHeader("Content-Type", "application/json");
    w.WriteHeader(200);
    auto st = w.Write(TargetsJson(jobListToTargets(*jobs, how)));
    if (!st) platform::GlobalLogger().Error(st.error(), "encode targets");
  };
}

}  // namespace varlo
