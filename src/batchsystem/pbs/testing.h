// Helpers for the PBS driver's tests: the recorded qstat documents, fake PBS
// tools first on PATH, a fixed time zone, and a job entry as one text.
#ifndef VARLO_BATCHSYSTEM_PBS_TESTING_H_
#define VARLO_BATCHSYSTEM_PBS_TESTING_H_

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/testing/fake_tools.h"
#include "platform/testing/scoped_tz.h"
#include "platform/time.h"
#include "varlo/batchsystem.h"

namespace varlo::pbs::testing {

inline std::string FixturePath(std::string_view name) {
  return std::string(VARLO_SOURCE_DIR) + "/tests/fixtures/pbs/" + std::string(name);
}

inline std::string Fixture(std::string_view name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using platform::testing::FakeTools;
using platform::testing::ScopedTZ;

// A duration as hours, minutes and seconds ("52h13m44s"), or "-" in front.
inline std::string DurationText(Duration d) {
  std::string sign = d < 0 ? "-" : "";
  if (d < 0) d = -d;
  std::string text =
      fmt::format("{}{}h{}m{}s", sign, d / kHour, d % kHour / kMinute, d % kMinute / kSecond);
  if (d % kSecond != 0) text += fmt::format("+{}ns", d % kSecond);
  return text;
}

// Every field of a job entry, one per line; the time in RFC 3339.
inline std::string JobText(const Job& j) {
  auto time = platform::FormatRfc3339Nano(j.CreationTime);
  return fmt::format(
      "Name={}\nID={}\nQueue={}\nState={}\nExitCode={}\nCreationTime={}\nNodes=[{}]\n"
      "NodeNumber={}\nCPUNumber={}\nCPUTime={}\nWalltime={}\nRequestedWalltime={}\n"
      "OutputFile={}\nErrorFile={}\nWorkingDirectory={}\n",
      j.Name, j.ID, j.Queue, j.State, j.ExitCode, time ? *time : time.error().message(),
      fmt::join(j.Nodes, " "), j.NodeNumber, j.CPUNumber, DurationText(j.CPUTime),
      DurationText(j.Walltime), DurationText(j.RequestedWalltime), j.OutputFile, j.ErrorFile,
      j.WorkingDirectory);
}

}  // namespace varlo::pbs::testing

#endif  // VARLO_BATCHSYSTEM_PBS_TESTING_H_
