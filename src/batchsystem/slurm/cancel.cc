// Cancellation of every job of the current user that bears a name.
#include <fmt/format.h>

#include "batchsystem/slurm/slurm.h"
#include "platform/log.h"
#include "platform/process.h"

namespace varlo::slurm {

using platform::Fail;
using platform::FailWrap;
using platform::Status;

// Matches names exactly and only among the current user's jobs, and runs scancel once per match,
// so duplicate names are all cancelled. The first scancel failure stops the loop: earlier matches
// stay cancelled and later ones are left running.
Status Slurm::Cancel(const std::string& job_name) {
  auto jobs = ListJobs(false);
  if (!jobs) return FailWrap("list jobs", jobs.error());
  bool found = false;
  for (const auto& job : *jobs) {
    if (job.Name != job_name) continue;
    found = true;
    if (auto st = platform::Run({"scancel", job.ID}); !st) {
      return FailWrap("execute scancel", st.error());
    }
    platform::Diag(fmt::format("cancelled {} ({})", job.Name, job.ID));
  }
  if (!found) return Fail("job not found");
  return {};
}

}  // namespace varlo::slurm
