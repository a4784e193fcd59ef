// The reading side of the PBS driver: qstat's full job status, decoded while
// qstat writes it, turned into job entries.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "batchsystem/pbs/internal.h"
#include "batchsystem/pbs/pbs.h"
#include "platform/duration.h"
#include "platform/process.h"

namespace varlo::pbs {

using platform::Fail;
using platform::FailWrap;
using platform::Result;

namespace {

// Used only to spell out the layout in parseCreationTime's error messages; the fields themselves
// are read by hand below.
constexpr std::string_view kCtimeLayout = "Mon Jan _2 15:04:05 2006";

// Reads up to `max` digits (at least `min`) from the front of s.
bool TakeNumber(std::string_view& s, size_t min, size_t max, int* out) {
  // Nothing is consumed when fewer than min digits lead s, and at most max digits are taken:
  // "2024" with max 2 yields 20 and leaves "24". Since max is at most 4 here, v cannot overflow.
  size_t i = 0;
  int v = 0;
  while (i < max && i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (i < min) return false;
  s.remove_prefix(i);
  *out = v;
  return true;
}

// Each name is matched against exactly the first three bytes of s, so every entry of names must be
// three characters long; a shorter s never matches.
bool TakeName(std::string_view& s, const std::string_view* names, int count, int* index) {
  for (int i = 0; i < count; ++i) {
    if (s.substr(0, 3) == names[i]) {
      s.remove_prefix(3);
      *index = i;
      return true;
    }
  }
  return false;
}

bool TakeChar(std::string_view& s, char c) {
  if (s.empty() || s[0] != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

// Fields are read strictly left to right, and a failure names the first field that does not fit.
// The weekday is read but never checked against the date, so "Thu Jan 05 09:03:00 2024" and "Fri
// Jan 5 09:03:00 2024" give the same instant.
Result<platform::Time> parseCreationTime(std::string_view text) {
  static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto bad = [&](std::string_view what) {
    return Fail(fmt::format("parsing time \"{}\" as \"{}\": {}", text, kCtimeLayout, what));
  };
  std::string_view s = text;
  int weekday, month, day, hour, minute, second, year;
  if (!TakeName(s, kDays, 7, &weekday)) return bad("cannot parse the weekday");
  if (!TakeChar(s, ' ') || !TakeName(s, kMonths, 12, &month)) return bad("cannot parse the month");
  if (!TakeChar(s, ' ')) return bad("cannot parse the day");
  // Only one optional extra blank is allowed: "Jan  5" and "Jan 5" both pass, but with a third
  // blank TakeNumber faces a space and the text fails as "cannot parse the day".
  TakeChar(s, ' ');  // ctime() pads a one-digit day with a blank
  if (!TakeNumber(s, 1, 2, &day)) return bad("cannot parse the day");
  // Hours may have one or two digits, minutes and seconds exactly two, and the year exactly four,
  // so "09:03" without seconds or a two-digit year fails at that field.
  if (!TakeChar(s, ' ') || !TakeNumber(s, 1, 2, &hour)) return bad("cannot parse the hour");
  if (!TakeChar(s, ':') || !TakeNumber(s, 2, 2, &minute)) return bad("cannot parse the minute");
  if (!TakeChar(s, ':') || !TakeNumber(s, 2, 2, &second)) return bad("cannot parse the second");
  if (!TakeChar(s, ' ') || !TakeNumber(s, 4, 4, &year)) return bad("cannot parse the year");
  if (!s.empty()) return bad(fmt::format("extra text \"{}\"", s));
  // February is listed with 29 days and loses one in non-leap years: "Feb 30 2024" fails because
  // 30 > 29, and "Feb 29 2023" fails because 29 > 28.
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day < 1 || day > kMonthDays[month] - (month == 1 && !leap ? 1 : 0)) {
    return bad("day out of range");
  }
  if (hour > 23) return bad("hour out of range");
  if (minute > 59) return bad("minute out of range");
  if (second > 59) return bad("second out of range");
  // qstat formats with ctime(), in the zone of the machine it runs on, which
  // is this one: mktime undoes that, daylight saving included.
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A tm_isdst of -1 leaves mktime to decide whether daylight saving was in force at that
  // wall-clock time, so winter and summer dates get different offsets.
  tm.tm_isdst = -1;
  // mktime also returns -1 for the real instant one second before the epoch, so errno, cleared
  // first, is what tells an actual failure apart.
  errno = 0;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1) && errno != 0) return bad("not a time of the local zone");
  return platform::LocalTime(t);
}

Result<Duration> clockDuration(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    // Every colon splits. The last piece runs to the end because colon - start with npos still
    // reaches past the text. An empty text gives one empty piece and so "wrong string length".
    size_t colon = text.find(':', start);
    pieces.push_back(text.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() != 3) return Fail("wrong string length");
  // The pieces are handed to the duration parser as written, so each is read on its own and the
  // three are summed: "0:90:90" becomes "0h90m90s", that is 91m30s, and a leading "-" negates the
  // whole duration.
  auto d =
      platform::ParseGoDuration(fmt::format("{}h{}m{}s", pieces[0], pieces[1], pieces[2]));
  if (!d) return FailWrap("parse duration", d.error());
  return *d;
}

std::vector<std::string> parseNodeList(std::string_view text) {
  std::vector<std::string> nodes;
  if (text.empty()) return nodes;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    std::string_view piece = text.substr(start, plus - start);
    // The host is the text before the first "/", or the whole piece when it has none. Empty pieces
    // and pieces starting with "/" add nothing, so "a/0++/1+b/2" gives just a and b.
    std::string_view host = piece.substr(0, piece.find('/'));
    if (!host.empty()) nodes.emplace_back(host);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return nodes;
}

std::string filePath(std::string_view text) {
  size_t colon = text.find(':');
  // A second colon anywhere rejects the text, so a path that itself contains ":" comes back empty
  // rather than cut short; "host:" also yields "".
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    return "";
  }
  return std::string(text.substr(colon + 1));
}

Result<ListOutput> query() {
  // Standard error is merged into the same pipe as standard output, so anything qstat writes there
  // reaches the decoder as part of the document and can make it invalid.
  auto child = platform::Start({"qstat", "-f", "-F", "json"}, {.in = platform::Stdio::kInherit,
                                                               .out = platform::Stdio::kPipe,
                                                               .err = platform::Stdio::kMerge});
  if (!child) return FailWrap("exectute command", child.error());
  const int fd = child->stdout_fd();
  // The decoder reads straight from the pipe while qstat is still writing, so the whole output is
  // never held in memory at once.
  auto decoded =
      decodeListOutput([fd](char* buf, size_t size) -> ssize_t { return read(fd, buf, size); });
  // A document that failed part-way leaves output unread; qstat must still be
  // able to write it all and end, so that its exit status can be told.
  char sink[65536];
  // Reads interrupted by a signal are retried; the loop ends at end of file or on any other read
  // error.
  for (;;) {
    ssize_t n = read(fd, sink, sizeof sink);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  child->CloseStdout();
  // The exit status is checked after decoding and takes precedence: a wait failure or non-zero
  // exit replaces whatever the decoder produced, success or error.
  auto status = child->Wait();
  if (!status) return FailWrap("exectute command", status.error());
  return decoded;
}

// An empty time text leaves that Job field at its default rather than failing. The checks run in
// the order creation time, CPU time, used walltime, requested walltime, so the first bad field in
// that order names the error.
Result<std::vector<Job>> listOutputToJobList(const ListOutput& output) {
  std::vector<Job> jobs;
  jobs.reserve(output.Jobs.size());
  for (const auto& [id, r] : output.Jobs) {
    Job job;
    if (!r.CreationTime.empty()) {
      auto t = parseCreationTime(r.CreationTime);
      if (!t) return FailWrap("parsing creation time", t.error());
      job.CreationTime = *t;
    }
    job.Nodes = parseNodeList(r.ExecHosts);
    if (!r.ResourcesUsed.CPUTime.empty()) {
      auto d = clockDuration(r.ResourcesUsed.CPUTime);
      if (!d) return FailWrap("parsing CPUTime", d.error());
      job.CPUTime = *d;
    }
    if (!r.ResourcesUsed.Walltime.empty()) {
      auto d = clockDuration(r.ResourcesUsed.Walltime);
      if (!d) return FailWrap("parsing Walltime", d.error());
      job.Walltime = *d;
    }
    if (!r.ResourceList.Walltime.empty()) {
      auto d = clockDuration(r.ResourceList.Walltime);
      if (!d) return FailWrap("parsing RequestedWalltime", d.error());
      job.RequestedWalltime = *d;
    }
    job.OutputFile = filePath(r.OutputPath);
    job.ErrorFile = filePath(r.ErrorPath);
    job.Name = r.Name;
    job.ID = id;
    job.Queue = r.Queue;
    job.State = r.State;
    job.ExitCode = r.ExitStatus;
    // A present "nodecounter" wins even when it is 0; only its absence falls back to "nodect".
    job.NodeNumber = r.ResourceList.NodeCounter.value_or(r.ResourceList.NodeNumber);
    job.CPUNumber = r.ResourceList.CPUNumber;
    job.WorkingDirectory = r.VariableList.WorkDir;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// qstat is always asked for every job it shows: PBS has no cheap per-user
// query that gives the same fields, so `all` changes nothing.
Result<std::vector<Job>> PBS::ListJobs(bool) {
  // Each call starts a new qstat process, and nothing from earlier calls is kept.
  auto output = query();
  if (!output) return FailWrap("query list", output.error());
  auto jobs = listOutputToJobList(*output);
  if (!jobs) return FailWrap("convert to job list", jobs.error());
  return jobs;
}

// The name is compared byte for byte, so "align_batch " with a trailing blank does not match
// "align_batch". The first match in list order wins.
Result<std::optional<Job>> PBS::FindJob(const std::string& job_name) {
  auto jobs = ListJobs(false);
  if (!jobs) return FailWrap("list jobs", jobs.error());
  for (auto& job : *jobs) {
    if (job.Name == job_name) return std::optional<Job>(std::move(job));
  }
  return std::optional<Job>();
}

}  // namespace varlo::pbs
