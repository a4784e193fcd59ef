/*
 * Turns the driver's job list into what the list commands show. ListJobs queries the driver,
 * narrows the entries with SelectJobs, and then either encodes them with EncodeJobListJson and
 * writes the text to standard output in one call, or hands them to showTable. LatestJob and
 * findJob ask only for the current user's jobs (ListJobs(false)) and pick one entry, by newest
 * creation time or by the first name match in driver order. Driver errors are wrapped with the
 * step that failed.
 */
#include "varlo/list.h"

#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/file.h"
#include "platform/json.h"

namespace varlo {

using platform::Fail;
using platform::FailWrap;

std::vector<Job> SelectJobs(std::vector<Job> jobs, const std::string& state) {
  // Entries are moved, not copied: a listing of every user's jobs can hold
  // tens of thousands of them.
  std::unordered_map<std::string, size_t> by_name;
  // by_name maps each name to its index in kept; reserving for every entry avoids rehashing while
  // it fills.
  by_name.reserve(jobs.size());
  std::vector<Job> kept;
  for (Job& job : jobs) {
    // try_emplace inserts only for a new name; a duplicate gets the existing index back untouched.
    // Example: "run" at k10 takes index 0, then "run" at k11 replaces kept[0] because it is After;
    // with equal times After is false and the first stays.
    auto [it, inserted] = by_name.try_emplace(job.Name, kept.size());
    if (inserted) {
      kept.push_back(std::move(job));
    } else if (job.CreationTime.After(kept[it->second].CreationTime)) {
      kept[it->second] = std::move(job);
    }
  }
  // Filtering after picking the newest means an older job in the wanted state is hidden when a
  // newer job of that name is in another state.
  if (!state.empty()) {
    std::erase_if(kept, [&](const Job& j) { return j.State != state; });
  }
  // std::string compares as unsigned bytes, shorter prefix first.
  std::sort(kept.begin(), kept.end(), [](const Job& a, const Job& b) { return a.Name < b.Name; });
  return kept;
}

platform::Result<std::string> EncodeJobListJson(const std::vector<Job>& jobs) {
  std::string out = "[";
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& j = jobs[i];
    // The time is formatted before anything of this entry is appended; on failure the partial text
    // is dropped with the error.
    auto created = platform::FormatRfc3339Nano(j.CreationTime);
    if (!created) return Fail(created.error());
    if (i > 0) out += ',';
    auto str = [&out](std::string_view key, std::string_view value) {
      out += '"';
      out += key;
      out += "\":";
      platform::AppendJsonStringHtmlSafe(out, value);
      out += ',';
    };
    auto num = [&out](std::string_view key, int64_t value) {
      out += fmt::format("\"{}\":{},", key, value);
    };
    out += '{';
    str("Name", j.Name);
    str("ID", j.ID);
    str("Queue", j.Queue);
    str("State", j.State);
    num("ExitCode", j.ExitCode);
    str("CreationTime", *created);
    // Nodes are written inline; an empty list gives [].
    out += "\"Nodes\":[";
    for (size_t k = 0; k < j.Nodes.size(); ++k) {
      if (k > 0) out += ',';
      platform::AppendJsonStringHtmlSafe(out, j.Nodes[k]);
    }
    out += "],";
    num("NodeNumber", j.NodeNumber);
    num("CPUNumber", j.CPUNumber);
    num("CPUTime", j.CPUTime);
    num("Walltime", j.Walltime);
    num("RequestedWalltime", j.RequestedWalltime);
    str("OutputFile", j.OutputFile);
    str("ErrorFile", j.ErrorFile);
    str("WorkingDirectory", j.WorkingDirectory);
    // Every entry writes at least one field, so out.back() is always the trailing comma.
    out.back() = '}';
  }
  // An empty list gives "[]\n".
  out += "]\n";
  return out;
}

platform::Status ListJobs(BatchSystem& driver, bool all, bool full, bool json,
                          const std::string& state) {
  auto jobs = driver.ListJobs(all);
  if (!jobs) return FailWrap("query job list", jobs.error());
  std::vector<Job> selected = SelectJobs(std::move(*jobs), state);
  if (json) {
    auto text = EncodeJobListJson(selected);
    if (!text) return FailWrap("encode list", text.error());
    // The text is written only once the whole encode has succeeded, so a failed encode prints
    // nothing. Write errors carry the same "encode list" prefix.
    auto st = platform::WriteAllTo(STDOUT_FILENO, *text, "/dev/stdout");
    if (!st) return FailWrap("encode list", st.error());
    return {};
  }
  auto st = showTable(selected, full);
  if (!st) return FailWrap("show table", st.error());
  return {};
}

platform::Result<Job> LatestJob(BatchSystem& driver) {
  auto jobs = driver.ListJobs(false);
  if (!jobs) return FailWrap("query job list", jobs.error());
  // Checked first because max_element would return end() on an empty list.
  if (jobs->empty()) return Fail("no jobs found");
  // b is After a means a sorts before b; max_element returns the first of equally newest entries.
  // State is not looked at.
  auto newest = std::max_element(jobs->begin(), jobs->end(), [](const Job& a, const Job& b) {
    return b.CreationTime.After(a.CreationTime);
  });
  return *newest;
}

platform::Result<Job> findJob(BatchSystem& driver, const std::string& job_name) {
  auto jobs = driver.ListJobs(false);
  if (!jobs) return FailWrap("list jobs", jobs.error());
  // First exact, case-sensitive match in driver order, not the newest of that name.
  for (const Job& j : *jobs) {
    if (j.Name == job_name) return j;
  }
  return Fail("job not found");
}

}  // namespace varlo
