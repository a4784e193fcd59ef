#include "batchsystem/pbs/pbs.h"

namespace varlo::pbs {

platform::Result<std::vector<Job>> PBS::ListJobs(bool) { return platform::Fail("not implemented"); }

platform::Result<std::optional<Job>> PBS::FindJob(const std::string&) {
  return platform::Fail("not implemented");
}

}  // namespace varlo::pbs
