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

}  // namespace varlo

#endif  // VARLO_VARLO_LIST_H_
