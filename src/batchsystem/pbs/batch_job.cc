#include "batchsystem/pbs/pbs.h"

namespace varlo::pbs {

// PBS job scripts are not generated: `begin` stops here on PBS, dry run or
// not, and users hand ready scripts to `submit` instead.
platform::Result<std::string> PBS::JobData(const batchsystem::Job&) {
  return platform::Fail("not implemented");
}

}  // namespace varlo::pbs
