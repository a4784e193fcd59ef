// Submission of a ready job script, and the name line it must carry.
#include <string>
#include <string_view>

#include "batchsystem/directive.h"
#include "batchsystem/slurm/internal.h"
#include "batchsystem/slurm/slurm.h"
#include "platform/process.h"

namespace varlo::slurm {

using platform::Fail;
using platform::FailWrap;
using platform::Status;

// The name comes from the first "#SBATCH" line with -J or --job-name; "" means no such line
// qualified.
std::string jobNameFromJobData(std::string_view script) {
  return batchsystem::DirectiveJobName(script, "#SBATCH", {"-J", "--job-name"});
}

Status Slurm::Submit(const std::string& job_script) {
  const std::string name = jobNameFromJobData(job_script);
  if (name.empty()) return Fail("job has no name");
  // FindJob searches only the current user's jobs, so only the user's own name clash blocks
  // submission.
  auto found = FindJob(name);
  if (!found) return FailWrap("find job", found.error());
  if (*found) return Fail("job with this name already exists");
  // The script reaches sbatch on its standard input.
  if (auto st = platform::RunWithInput({"sbatch"}, job_script); !st) {
    return FailWrap("execute sbatch", st.error());
  }
  return {};
}

}  // namespace varlo::slurm
