#include "batchsystem/slurm/slurm.h"

namespace varlo::slurm {

platform::Result<std::vector<Job>> Slurm::ListJobs(bool) { return platform::Fail("not implemented"); }

platform::Result<std::optional<Job>> Slurm::FindJob(const std::string&) {
  return platform::Fail("not implemented");
}

}  // namespace varlo::slurm
