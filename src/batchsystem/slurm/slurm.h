// The Slurm driver: BatchSystem over the Slurm command-line tools.
#ifndef VARLO_BATCHSYSTEM_SLURM_SLURM_H_
#define VARLO_BATCHSYSTEM_SLURM_SLURM_H_

#include <optional>
#include <string>
#include <vector>

#include "varlo/batchsystem.h"

namespace varlo::slurm {

class Slurm : public BatchSystem {
 public:
  platform::Status Cancel(const std::string& job_name) override;
  platform::Result<std::string> JobData(const batchsystem::Job& request) override;
  platform::Result<std::vector<Job>> ListJobs(bool all) override;
  nest::Variables NestVariables() override;
  platform::Status Shell(const std::string& job_name, int64_t node_index) override;
  platform::Status Submit(const std::string& job_script) override;

  // The first of the current user's jobs named job_name, or none.
  platform::Result<std::optional<Job>> FindJob(const std::string& job_name);
};

}  // namespace varlo::slurm

#endif  // VARLO_BATCHSYSTEM_SLURM_SLURM_H_
