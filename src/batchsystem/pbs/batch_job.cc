#include "batchsystem/pbs/pbs.h"

namespace varlo::pbs {

platform::Result<std::string> PBS::JobData(const batchsystem::Job&) {
  return platform::Fail("not implemented");
}

}  // namespace varlo::pbs
