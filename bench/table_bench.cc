// Renders the job table of `varlo list` for N jobs, ROUNDS times, and as a
// floor writes the same cells joined by tabs, one line per job, in the same
// run. Both go to standard output (point it at /dev/null, see bench/table.sh);
// the median time per render of each, and their ratio, go to standard error.
//
// usage: table_bench [N] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/duration.h"
#include "varlo/list.h"

namespace {

using varlo::Job;
using varlo::kHour;
using varlo::kMinute;
using varlo::kSecond;

// Jobs of a busy user: mixed states, some pending without nodes, limits from
// minutes to days, one to four nodes.
std::vector<Job> MakeJobs(int n) {
  static const char* kStates[] = {"R", "R", "PD", "CD", "R", "F"};
  std::vector<Job> jobs;
  jobs.reserve(n);
  for (int i = 0; i < n; ++i) {
    Job j;
    j.Name = fmt::format("sweep-{:05d}_run{}", i, i % 7);
    j.ID = std::to_string(4000000 + i);
    j.Queue = i % 3 == 0 ? "long" : "debug";
    j.State = kStates[i % 6];
    j.ExitCode = j.State == "F" ? 1 : 0;
    j.RequestedWalltime = i % 5 == 0 ? 0 : (i % 48 + 1) * kHour;
    j.Walltime = j.State == "PD" ? 0 : (i * 37 % 3000) * kMinute + (i % 60) * kSecond;
    if (j.State != "PD") {
      j.NodeNumber = i % 4 + 1;
      for (int k = 0; k < j.NodeNumber; ++k) j.Nodes.push_back(fmt::format("cn{:04d}", i % 900 + k));
    }
    jobs.push_back(std::move(j));
  }
  return jobs;
}

// The cells of showTable, written plainly: the work no table can avoid.
void WriteTabs(const std::vector<Job>& jobs, bool full) {
  std::string line;
  for (const Job& j : jobs) {
    line.clear();
    std::string time;
    if (j.RequestedWalltime == 0) {
      time = varlo::platform::GoDurationString(j.Walltime);
    } else {
      double used = static_cast<double>(j.Walltime / kSecond) +
                    static_cast<double>(j.Walltime % kSecond) / 1e9;
      double limit = static_cast<double>(j.RequestedWalltime / kSecond) +
                     static_cast<double>(j.RequestedWalltime % kSecond) / 1e9;
      time = fmt::format("[{}%] {}/{}", static_cast<int64_t>(used * 100 / limit),
                         varlo::platform::GoDurationString(j.Walltime),
                         varlo::platform::GoDurationString(j.RequestedWalltime));
    }
    line += j.Name;
    if (full) line += '\t' + j.ID;
    line += fmt::format("\t{} [{}]\t{}\t{}\t", j.State, j.ExitCode, j.Queue, time);
    line += full ? fmt::format("{}", fmt::join(j.Nodes, ", ")) : std::to_string(j.NodeNumber);
    line += '\n';
    std::cout << line;
  }
  std::cout.flush();
}

template <typename F>
double Seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  if (n < 0 || rounds < 1) {
    std::fprintf(stderr, "usage: table_bench [N] [ROUNDS]\n");
    return 2;
  }
  const std::vector<Job> jobs = MakeJobs(n);
  for (bool full : {false, true}) {
    // Interleaved, so that a change in the machine's load hits both alike.
    std::vector<double> table, tabs;
    for (int r = 0; r < rounds; ++r) {
      table.push_back(Seconds([&] { (void)varlo::showTable(jobs, full); }));
      tabs.push_back(Seconds([&] { WriteTabs(jobs, full); }));
    }
    const double t = Median(table), b = Median(tabs);
    std::fprintf(stderr, "%s, %d rows, median of %d: showTable %.1f ms, tabs %.1f ms, ratio %.2f\n",
                 full ? "full" : "short", n, rounds, t * 1e3, b * 1e3, t / b);
  }
  return 0;
}
