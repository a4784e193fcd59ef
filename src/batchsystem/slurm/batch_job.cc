#include "batchsystem/slurm/slurm.h"

namespace varlo::slurm {

platform::Result<std::string> Slurm::JobData(const batchsystem::Job&) {
  return platform::Fail("not implemented");
}

}  // namespace varlo::slurm
