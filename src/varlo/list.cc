#include "varlo/list.h"

namespace varlo {

platform::Status ListJobs(BatchSystem&, bool, bool, bool, const std::string&) {
  return platform::Fail("not implemented");
}

platform::Result<Job> LatestJob(BatchSystem&) { return platform::Fail("not implemented"); }

}  // namespace varlo
