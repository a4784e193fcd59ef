#include "batchsystem/pbs/pbs.h"

namespace varlo::pbs {

// Jobs started on PBS run one task per job: nothing in PBS's environment is
// read, so every task is task 0 of 0 with no configuration file name.
nest::Variables PBS::NestVariables() { return {}; }

}  // namespace varlo::pbs
