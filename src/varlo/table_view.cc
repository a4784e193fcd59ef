// The job table of `varlo list`.
#include <cmath>
#include <iostream>

#include <fmt/format.h>

#include "platform/duration.h"
#include "textgrid/table.h"
#include "varlo/list.h"

namespace varlo {

namespace {

// Whole seconds and the sub-second remainder are converted separately, so the integer part is
// exact before the two are added.
double Seconds(Duration d) {
  return static_cast<double>(d / kSecond) + static_cast<double>(d % kSecond) / 1e9;
}

std::string TimeCell(const Job& job) {
  // A job with no requested walltime shows only the elapsed time, which also keeps the percentage
  // below from dividing by zero.
  if (job.RequestedWalltime == 0) return platform::GoDurationString(job.Walltime);
  // The percentage is truncated toward zero, not rounded: 5400 s used of 7200 s gives 75, and
  // 119.9% stays 119.
  auto percent = static_cast<int64_t>(
      std::trunc(Seconds(job.Walltime) * 100 / Seconds(job.RequestedWalltime)));
  return fmt::format("[{}%] {}/{}", percent, platform::GoDurationString(job.Walltime),
                     platform::GoDurationString(job.RequestedWalltime));
}

std::string NodesCell(const Job& job, bool full) {
  // The short table shows only the node count; the full one lists the node names joined with ", ".
  if (!full) return std::to_string(job.NodeNumber);
  return fmt::format("{}", fmt::join(job.Nodes, ", "));
}

}  // namespace

platform::Status showTable(const std::vector<Job>& jobs, bool full) {
  textgrid::Table table = textgrid::NewWriter(std::cout);
  table.SetRoundedStyle();
  if (full) {
    table.SetHeader({"Name", "ID", "State", "Queue", "Time", "Nodes"});
  } else {
    table.SetHeader({"Name", "State", "Queue", "Time", "Nodes"});
  }
  for (const Job& job : jobs) {
    std::string state = fmt::format("{} [{}]", job.State, job.ExitCode);
    if (full) {
      table.Append({job.Name, job.ID, state, job.Queue, TimeCell(job), NodesCell(job, true)});
    } else {
      table.Append({job.Name, state, job.Queue, TimeCell(job), NodesCell(job, false)});
    }
  }
  table.Render();
  std::cout.flush();
  return {};
}

}  // namespace varlo
