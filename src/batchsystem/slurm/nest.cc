#include "batchsystem/slurm/slurm.h"

namespace varlo::slurm {

nest::Variables Slurm::NestVariables() { return {}; }

}  // namespace varlo::slurm
