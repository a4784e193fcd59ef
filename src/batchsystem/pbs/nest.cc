#include "batchsystem/pbs/pbs.h"

namespace varlo::pbs {

nest::Variables PBS::NestVariables() { return {}; }

}  // namespace varlo::pbs
