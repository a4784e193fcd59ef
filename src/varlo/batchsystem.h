// The driver interface every batch system implements, and the job entry: a
// job as the batch system lists it.
#ifndef VARLO_VARLO_BATCHSYSTEM_H_
#define VARLO_VARLO_BATCHSYSTEM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "batchsystem/job.h"
#include "nest/variables.h"
#include "platform/error.h"
#include "platform/time.h"

namespace varlo {

// Durations are signed counts of nanoseconds.
using Duration = int64_t;
inline constexpr Duration kSecond = 1'000'000'000;
inline constexpr Duration kMinute = 60 * kSecond;
inline constexpr Duration kHour = 60 * kMinute;

struct Job {
  std::string Name;
  std::string ID;
  std::string Queue;
  std::string State;  // the batch system's own state code
  int64_t ExitCode = 0;
  platform::Time CreationTime;  // zero when not reported
  std::vector<std::string> Nodes;
  int64_t NodeNumber = 0;
  int64_t CPUNumber = 0;
  Duration CPUTime = 0;
  Duration Walltime = 0;
  Duration RequestedWalltime = 0;  // 0: no limit
  std::string OutputFile;
  std::string ErrorFile;
  std::string WorkingDirectory;
};

// Drivers hold no state: one value serves a whole run, and every call asks
// the batch system afresh.
class BatchSystem {
 public:
  virtual ~BatchSystem() = default;

  // Cancels every job of the given name that the driver finds.
  virtual platform::Status Cancel(const std::string& job_name) = 0;
  // Renders the complete job script for a request; submits nothing.
  virtual platform::Result<std::string> JobData(const batchsystem::Job& request) = 0;
  // The jobs of every user (all) or of the current user, in the driver's order.
  virtual platform::Result<std::vector<Job>> ListJobs(bool all) = 0;
  // Inside a running task: its number and the job's task count.
  virtual nest::Variables NestVariables() = 0;
  // Opens an interactive shell on node `node_index` of the named job.
  virtual platform::Status Shell(const std::string& job_name, int64_t node_index) = 0;
  // Hands a complete job script to the batch system.
  virtual platform::Status Submit(const std::string& job_script) = 0;
};

}  // namespace varlo

#endif  // VARLO_VARLO_BATCHSYSTEM_H_
