// Which batch system this machine offers, judged from PATH alone.
#ifndef VARLO_BATCHSYSTEM_DETECT_H_
#define VARLO_BATCHSYSTEM_DETECT_H_

#include <string>

namespace varlo::batchsystem {

// "pbs" when an executable qstat is on PATH, else "slurm" when squeue is,
// else "unsupported". Nothing is run.
std::string DetectBatchSystem();

}  // namespace varlo::batchsystem

#endif  // VARLO_BATCHSYSTEM_DETECT_H_
