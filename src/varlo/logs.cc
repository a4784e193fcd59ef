/*
 * Opens or follows one of a job's output files. Logs and Logtail both find the job by name through
 * findJob and take ErrorFile for "err", else OutputFile. Logs runs the program named by EDITOR
 * (vim when unset or empty) with the path as its only argument. Logtail starts a Follower n bytes
 * before the end, writes each line it yields through writeLine until Next yields nothing, then
 * reports the follower's status.
 */
#include "varlo/logs.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/follow.h"
#include "platform/process.h"
#include "varlo/list.h"

namespace varlo {

using platform::FailWrap;

namespace {

platform::Result<std::string> JobFile(BatchSystem& driver, const std::string& job_name,
                                      const std::string& output_type) {
  auto job = findJob(driver, job_name);
  if (!job) return FailWrap("find job", job.error());
  // Any value other than "err", "out" included, selects the output file.
  return output_type == "err" ? job->ErrorFile : job->OutputFile;
}

bool ColorWanted() {
  const char* no_color = getenv("NO_COLOR");
  // NO_COLOR set to an empty value counts as unset.
  return no_color == nullptr || *no_color == '\0';
}

}  // namespace

platform::Status writeLine(std::string_view line, bool color) {
  std::string text;
  // When AppendConsoleLine returns false the raw line is used; assign replaces whatever the failed
  // call may have left in text.
  if (!platform::AppendConsoleLine(line, color, &text)) {
    text.assign(line);
    text += '\n';
  }
  // The line and its newline go out in a single write.
  auto st = platform::WriteAllTo(STDOUT_FILENO, text, "/dev/stdout");
  if (!st) return FailWrap("write output", st.error());
  return {};
}

platform::Status Logs(BatchSystem& driver, const std::string& job_name,
                      const std::string& output_type) {
  const char* editor_env = getenv("EDITOR");
  // The value is one program name and is never split on blanks, so "vim -R" is looked up as a
  // single name.
  std::string editor = editor_env != nullptr && *editor_env != '\0' ? editor_env : "vim";
  auto path = JobFile(driver, job_name, output_type);
  // Passed on unwrapped; the error already reads "find job: ...".
  if (!path) return platform::Fail(path.error());
  // A nonzero exit of the editor is an error, reported under the "execute tail" prefix.
  auto st = platform::Run({editor, *path});
  if (!st) return FailWrap("execute tail", st.error());
  return {};
}

platform::Status Logtail(BatchSystem& driver, const std::string& job_name,
                         const std::string& output_type, int64_t n) {
  auto path = JobFile(driver, job_name, output_type);
  if (!path) return platform::Fail(path.error());
  auto follower = platform::Follower::Start(*path, n);
  if (!follower) return FailWrap("tail file", follower.error());
  const bool color = ColorWanted();
  // A failed write stops following at once.
  while (auto line = (*follower)->Next()) {
    auto st = writeLine(*line, color);
    if (!st) return FailWrap("write line", st.error());
  }
  // Once Next stops, status tells a clean end from a read error, such as a path that is a
  // directory.
  auto st = (*follower)->status();
  if (!st) return FailWrap("tail file", st.error());
  return {};
}

}  // namespace varlo
