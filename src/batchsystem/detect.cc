/*
 * Names the batch system by probing PATH for qstat, then squeue.
 */
#include "batchsystem/detect.h"

#include "platform/process.h"

namespace varlo::batchsystem {

std::string DetectBatchSystem() {
  if (platform::LookPath("qstat")) return "pbs";
  if (platform::LookPath("squeue")) return "slurm";
  return "unsupported";
}

}  // namespace varlo::batchsystem
