#include "batchsystem/slurm/slurm.h"

namespace varlo::slurm {

platform::Status Slurm::Shell(const std::string&, int64_t) {
  return platform::Fail("not implemented");
}

}  // namespace varlo::slurm
