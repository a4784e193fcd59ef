#include "batchsystem/pbs/pbs.h"

namespace varlo::pbs {

platform::Status PBS::Shell(const std::string&, int64_t) {
  return platform::Fail("not implemented");
}

}  // namespace varlo::pbs
