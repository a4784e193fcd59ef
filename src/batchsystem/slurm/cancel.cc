#include "batchsystem/slurm/slurm.h"

namespace varlo::slurm {

platform::Status Slurm::Cancel(const std::string&) { return platform::Fail("not implemented"); }

}  // namespace varlo::slurm
