// Submission of a ready job script through qsub.
#include <string>
#include <string_view>

#include "batchsystem/directive.h"
#include "batchsystem/pbs/internal.h"
#include "batchsystem/pbs/pbs.h"
#include "platform/process.h"

namespace varlo::pbs {

using platform::Fail;
using platform::FailWrap;

std::string jobNameFromJobData(std::string_view script) {
  return batchsystem::DirectiveJobName(script, "#PBS", {"-N"});
}

// The name must be unique among all jobs PBS shows, not only the user's own:
// `varlo` finds jobs by name, and a second job of that name could not be told
// apart from the first.
platform::Status PBS::Submit(const std::string& job_script) {
  const std::string name = jobNameFromJobData(job_script);
  if (name.empty()) return Fail("job has no name");
  auto existing = FindJob(name);
  if (!existing) return FailWrap("find job", existing.error());
  if (*existing) return Fail("job with this name already exists");
  auto status = platform::RunWithInput({"qsub"}, job_script);
  if (!status) return FailWrap("execute qsub", status.error());
  return {};
}

}  // namespace varlo::pbs
