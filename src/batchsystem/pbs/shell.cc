/*
 * Opens a shell on one node of a named job: the first job of any user with that exact name is
 * looked up through ListJobs, node_index is checked against its exec_host node list, and
 * varlo::Shell is run on that host.
 */
#include "varlo/shell.h"

#include "batchsystem/pbs/pbs.h"

namespace varlo::pbs {

platform::Status PBS::Shell(const std::string& job_name, int64_t node_index) {
  auto jobs = ListJobs(true);
  if (!jobs) return platform::FailWrap("list jobs", jobs.error());
  const Job* found = nullptr;
  for (const auto& job : *jobs) {
    if (job.Name == job_name) {
      found = &job;
      break;
    }
  }
  if (found == nullptr) return platform::Fail("job not found");
  if (node_index < 0 || static_cast<uint64_t>(node_index) >= found->Nodes.size()) {
    return platform::Fail("node ID is outside the node list range");
  }
  // PBS clusters name their nodes as the login nodes reach them.
  auto st = varlo::Shell(found->Nodes[static_cast<size_t>(node_index)]);
  if (!st) return platform::FailWrap("execute ssh", st.error());
  return {};
}

}  // namespace varlo::pbs
