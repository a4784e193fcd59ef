// qstat's JSON document and the field readers behind the PBS job list, plus
// the job-name detection of job scripts given to `varlo submit`.
//
// The document is decoded twice: whole, and through a source that hands out
// a few bytes at a time, which moves every look-ahead of the backslash repair
// across a read boundary. Both must agree.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "batchsystem/pbs/internal.h"

namespace {

using varlo::pbs::ListOutput;

std::string Dump(const varlo::platform::Result<ListOutput>& r) {
  if (!r) return "error: " + r.error().message();
  std::string out;
  for (const auto& e : r->Jobs) {
    const auto& j = e.Record;
    out += fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}\n", e.ID, j.Name, j.State,
                       j.Queue, j.CreationTime, j.ExecHosts, j.ErrorPath, j.OutputPath,
                       j.VariableList.WorkDir, j.ExitStatus, j.ResourcesUsed.CPUTime,
                       j.ResourcesUsed.Walltime, j.ResourceList.NodeNumber,
                       j.ResourceList.NodeCounter ? *j.ResourceList.NodeCounter : -1,
                       j.ResourceList.NodeCounter.has_value(), j.ResourceList.CPUNumber,
                       j.ResourceList.Walltime);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "Europe/Berlin", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto whole = varlo::pbs::decodeListOutput(text);
  // Chunk sizes from 1 to 7, taken from the input itself so that they vary.
  size_t pos = 0;
  size_t step = size > 0 ? data[0] % 7 + 1 : 1;
  auto piecewise = varlo::pbs::decodeListOutput([&](char* buf, size_t cap) -> ssize_t {
    size_t n = std::min({cap, step, size - pos});
    std::memcpy(buf, data + pos, n);
    pos += n;
    step = step % 7 + 1;
    return static_cast<ssize_t>(n);
  });
  const std::string a = Dump(whole);
  const std::string b = Dump(piecewise);
  if (a != b) {
    std::fprintf(stderr, "whole:\n%s\npiecewise:\n%s\n", a.c_str(), b.c_str());
    std::abort();
  }
  if (whole) {
    auto jobs = varlo::pbs::listOutputToJobList(*whole);
    (void)jobs;
  }

  (void)varlo::pbs::repairEscapes(text);
  (void)varlo::pbs::jobNameFromJobData(text);
  (void)varlo::pbs::clockDuration(text);
  (void)varlo::pbs::parseNodeList(text);
  (void)varlo::pbs::filePath(text);
  (void)varlo::pbs::parseCreationTime(text);
  return 0;
}
