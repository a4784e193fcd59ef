// Picking jobs out of the driver's list: the listing, the latest job.
#ifndef VARLO_VARLO_LIST_H_
#define VARLO_VARLO_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "varlo/batchsystem.h"

namespace varlo {

// Writes the listing of `varlo list` to standard output: one entry per job
// name (the newest), optionally only those in `state`, sorted by name, as a
// table or as one line of JSON.
platform::Status ListJobs(BatchSystem& driver, bool all, bool full, bool json,
                          const std::string& state);

// The current user's most recently created job, whatever its state.
platform::Result<Job> LatestJob(BatchSystem& driver);

// The first of the current user's jobs, in the driver's order, named job_name.
platform::Result<Job> findJob(BatchSystem& driver, const std::string& job_name);

// The JSON form of a job list: one compact array and "\n". Fails for a
// creation time RFC 3339 cannot write (a year outside 0..9999).
platform::Result<std::string> EncodeJobListJson(const std::vector<Job>& jobs);

// One entry per name (the newest; of equally new ones the first), then only
// those in `state` when it is not empty, sorted by name byte by byte.
std::vector<Job> SelectJobs(std::vector<Job> jobs, const std::string& state);

// Prints the job table on standard output; with full the ID column and the
// node names are shown.
platform::Status showTable(const std::vector<Job>& jobs, bool full);

}  // namespace varlo

#endif  // VARLO_VARLO_LIST_H_
