// squeue's fixed-width lines and the readers of their fields, plus the
// job-name detection of job scripts given to `varlo submit`.
//
// A real line is 13 columns of outlen bytes, far too wide to mutate well, so
// the input is used twice: as a raw line (short lines, cut wherever they
// end), and widened, with its "|"-separated values each padded to a full
// column, which must read back as the values without their trailing blanks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "batchsystem/slurm/internal.h"

namespace {

using varlo::slurm::ListedJob;
using varlo::slurm::outlen;

constexpr size_t kColumns = 13;

// Host lists expand ranges without a bound ("n[0-9999999999]"), as Slurm's
// own tools do; that is no fault to report. Inputs whose expansion would pass
// this many hosts are skipped. Mirrors the walk of parseNodeList.
constexpr uint64_t kMaxHosts = 20000;

uint64_t Decimal(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    // Past 18 digits the value is out of range or too big to expand anyway.
    v = v > kMaxHosts ? v : v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

uint64_t RangeSize(std::string_view range) {
  uint64_t n = 0;
  for (size_t pos = 0;;) {
    const size_t comma = range.find(',', pos);
    const std::string_view piece = range.substr(pos, comma == range.npos ? comma : comma - pos);
    const size_t dash = piece.find('-');
    if (dash != piece.npos && piece.find('-', dash + 1) == piece.npos) {
      const uint64_t start = Decimal(piece.substr(0, dash));
      const uint64_t end = Decimal(piece.substr(dash + 1));
      // The width of "01" makes "0" too, and huge ends are huge either way.
      const std::string_view first = piece.substr(0, dash);
      if (end > kMaxHosts || first.size() > 64) return kMaxHosts + 1;
      if (end >= start) n += end - start + 1;
    } else {
      n += 1;
    }
    if (comma == range.npos) break;
    pos = comma + 1;
  }
  return n;
}

uint64_t HostCount(std::string_view text) {
  uint64_t hosts = 0;
  std::string range;
  bool inside = false;
  auto finish = [&] {
    hosts += range.empty() ? 1 : RangeSize(range);
    range.clear();
  };
  for (char c : text) {
    if (c == ',' && !inside) {
      finish();
    } else if (c == '[') {
      inside = true;
    } else if (c == ']') {
      inside = false;
    } else if (inside) {
      range += c;
    }
    if (hosts > kMaxHosts) return hosts;
  }
  finish();
  return hosts;
}

bool TooManyHosts(std::string_view text) {
  // Each host carries the text around its range, so bound the bytes too.
  const uint64_t hosts = HostCount(text);
  return hosts > kMaxHosts || hosts * (text.size() + 32) > (uint64_t{64} << 20);
}

void Convert(const ListedJob& listed) {
  if (TooManyHosts(listed.NodeList)) return;
  auto job = varlo::slurm::listedJobToJob(listed, "fuzzuser");
  (void)job;
  auto anonymous = varlo::slurm::listedJobToJob(listed, "");
  (void)anonymous;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "Europe/Berlin", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  ListedJob raw;
  (void)varlo::slurm::UnmarshalSqueueOutput(text, &raw);
  Convert(raw);

  std::vector<std::string_view> values;
  for (size_t pos = 0; values.size() < kColumns;) {
    const size_t bar = text.find('|', pos);
    std::string_view v = text.substr(pos, bar == text.npos ? bar : bar - pos);
    values.push_back(v.substr(0, outlen));
    if (bar == text.npos) break;
    pos = bar + 1;
  }
  std::string line;
  line.reserve(kColumns * outlen);
  for (size_t i = 0; i < kColumns; ++i) {
    const std::string_view v = i < values.size() ? values[i] : std::string_view();
    line += v;
    line.append(outlen - v.size(), ' ');
  }
  ListedJob wide;
  (void)varlo::slurm::UnmarshalSqueueOutput(line, &wide);
  const std::string* got[kColumns] = {&wide.Name,       &wide.ID,         &wide.Partition,
                                      &wide.State,      &wide.ExitCode,   &wide.SubmitTime,
                                      &wide.NodeList,   &wide.NodeNumber, &wide.TimeUsed,
                                      &wide.TimeLimit,  &wide.OutputFile, &wide.ErrorFile,
                                      &wide.WorkingDirectory};
  for (size_t i = 0; i < kColumns; ++i) {
    const std::string_view want = TrimRight(i < values.size() ? values[i] : std::string_view());
    if (*got[i] != want || varlo::slurm::valueString(line, i) != want) {
      std::fprintf(stderr, "column %zu reads back as \"%s\"\n", i, got[i]->c_str());
      std::abort();
    }
  }
  Convert(wide);

  for (size_t i = 0; i < 3; ++i) (void)varlo::slurm::valueString(text, i);
  (void)varlo::slurm::parseExitCode(text);
  (void)varlo::slurm::clockDuration(text);
  (void)varlo::slurm::parseDecimal(text);
  (void)varlo::slurm::jobNameFromJobData(text);
  if (!TooManyHosts(text)) {
    (void)varlo::slurm::parseNodeList(text);
    if (RangeSize(text) <= kMaxHosts) (void)varlo::slurm::expandRangeString(text);
  }
  return 0;
}
