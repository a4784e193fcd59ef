#include "batchsystem/slurm/slurm.h"
#include "varlo/rewrite_node.h"
#include "varlo/shell.h"

namespace varlo::slurm {

// Only the user's own jobs are candidates: a login needs the token file in
// the job's directory, which only the job's owner can read.
platform::Status Slurm::Shell(const std::string& job_name, int64_t node_index) {
  // ListJobs, not FindJob: FindJob puts its own "list jobs" before the cause.
  auto jobs = ListJobs(false);
  if (!jobs) return platform::FailWrap("list jobs", jobs.error());
  const Job* found = nullptr;
  for (const auto& job : *jobs) {
    if (job.Name == job_name) {
      found = &job;
      break;
    }
  }
  if (found == nullptr) return platform::Fail("job not found");
  const auto& nodes = found->Nodes;
  if (node_index < 0 || static_cast<uint64_t>(node_index) >= nodes.size()) {
    return platform::Fail("node ID is outside the node list range");
  }
  auto st = varlo::Shell(RewriteNode(nodes[static_cast<size_t>(node_index)]));
  if (!st) return platform::FailWrap("connect via ssh", st.error());
  return {};
}

}  // namespace varlo::slurm
