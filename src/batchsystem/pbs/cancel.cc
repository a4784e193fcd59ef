// Cancellation: a running job is asked to end with SIGTERM, so it can clean
// up; a job in any other state is deleted, history included.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "batchsystem/pbs/internal.h"
#include "batchsystem/pbs/pbs.h"
#include "platform/log.h"
#include "platform/process.h"

namespace varlo::pbs {

using platform::Fail;
using platform::FailWrap;

std::vector<std::string> cancelCommand(const Job& job) {
  std::vector<std::string> argv;
  if (job.State == "R") {
    argv.assign(cmdTerminate.begin(), cmdTerminate.end());
  } else {
    argv.assign(cmdDelete.begin(), cmdDelete.end());
  }
  argv.push_back(job.ID);
  return argv;
}

platform::Status PBS::Cancel(const std::string& job_name) {
  auto jobs = ListJobs(true);
  if (!jobs) return FailWrap("list jobs", jobs.error());
  bool found = false;
  for (const Job& job : *jobs) {
    if (job.Name != job_name) continue;
    found = true;
    // The tool shares our terminal so its own refusal reaches the user; the
    // first refusal stops, leaving later jobs of that name alone.
    auto status = platform::Run(cancelCommand(job));
    if (!status) return FailWrap("execute qsig", status.error());
    platform::Diag(fmt::format("cancelled {} ({})", job.Name, job.ID));
  }
  if (!found) return Fail("job not found");
  return {};
}

}  // namespace varlo::pbs
