#include "batchsystem/pbs/pbs.h"

namespace varlo::pbs {

platform::Status PBS::Cancel(const std::string&) { return platform::Fail("not implemented"); }

}  // namespace varlo::pbs
