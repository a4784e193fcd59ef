// The PBS driver: BatchSystem over the PBS command-line tools qstat, qsub,
// qsig and qdel. Every lookup lists the jobs of all users, since qstat is
// always asked for everything it shows.
#ifndef VARLO_BATCHSYSTEM_PBS_PBS_H_
#define VARLO_BATCHSYSTEM_PBS_PBS_H_

#include <optional>
#include <string>
#include <vector>

#include "varlo/batchsystem.h"

namespace varlo::pbs {

class PBS : public BatchSystem {
 public:
  platform::Status Cancel(const std::string& job_name) override;
  platform::Result<std::string> JobData(const batchsystem::Job& request) override;
  platform::Result<std::vector<Job>> ListJobs(bool all) override;
  nest::Variables NestVariables() override;
  platform::Status Shell(const std::string& job_name, int64_t node_index) override;
  platform::Status Submit(const std::string& job_script) override;

  // The first job named job_name (byte for byte) in the order of ListJobs, of
  // any user, or none; not finding one is no error. Fails with
  // "list jobs: %w".
  platform::Result<std::optional<Job>> FindJob(const std::string& job_name);
};

}  // namespace varlo::pbs

#endif  // VARLO_BATCHSYSTEM_PBS_PBS_H_
