// The reading side of the Slurm driver: squeue's fixed-width lines become
// job entries.
#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

#include "batchsystem/slurm/internal.h"
#include "batchsystem/slurm/slurm.h"
#include "platform/duration.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/time.h"

namespace varlo::slurm {

using platform::Fail;
using platform::FailWrap;
using platform::Result;
using platform::Status;
using platform::Wrap;

// The order here must match the column order in UnmarshalSqueueOutput, because each column is read
// by position alone.
const std::vector<std::string>& squeueFields() {
  static const std::vector<std::string> fields = {
      "Name",     "JobID",    "Partition", "StateCompact", "exit_code", "SubmitTime", "NodeList",
      "NumNodes", "TimeUsed", "TimeLimit", "STDOUT",       "STDERR",    "WorkDir"};
  return fields;
}

// For {"Name", "JobID"} this gives ",Name:16384,JobID:16384". Each field gets the same fixed width
// outlen, which is what lets valueString cut a line by offset.
std::string SqueueRequestString(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) out += fmt::format(",{}:{}", f, outlen);
  return out;
}

namespace {

// Length of `s` without its trailing blanks. squeue's columns are mostly
// padding (a full line is 208 KiB for a few dozen bytes of values), so whole
// blocks are compared at memcmp's speed before the last one is scanned.
size_t TrimmedLength(const char* s, size_t n) {
  // 1024 blanks are compared at a time; the blank string is built once and shared by every call.
  static constexpr size_t kBlock = 1024;
  static const std::string blanks(kBlock, ' ');
  while (n >= kBlock && std::memcmp(s + n - kBlock, blanks.data(), kBlock) == 0) n -= kBlock;
  // Eight blanks packed into one 64-bit word; memcpy reads the eight bytes without needing
  // alignment.
  constexpr uint64_t kBlanks = 0x2020202020202020ULL;
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, s + n - 8, 8);
    if (word != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

}  // namespace

std::string valueString(std::string_view line, size_t i) {
  // Column 1 starts at byte 16384. A line of 20000 bytes gives it 3616 bytes, and column 2 starts
  // past the end, so it is "".
  const size_t begin = i * outlen;
  if (begin >= line.size()) return "";
  const size_t len = std::min(outlen, line.size() - begin);
  return std::string(line.data() + begin, TrimmedLength(line.data() + begin, len));
}

Status UnmarshalSqueueOutput(std::string_view line, ListedJob* job) {
  std::string* const columns[] = {
      &job->Name,       &job->ID,        &job->Partition,       &job->State,    &job->ExitCode,
      &job->SubmitTime, &job->NodeList,  &job->NodeNumber,      &job->TimeUsed, &job->TimeLimit,
      &job->OutputFile, &job->ErrorFile, &job->WorkingDirectory};
  // k walks the columns in squeueFields order; columns a short line never reaches become "".
  for (size_t k = 0; k < std::size(columns); ++k) *columns[k] = valueString(line, k);
  return {};
}

// Every byte is checked to be a digit before from_chars runs, so "12x" fails as invalid syntax
// instead of parsing as 12. The limit lets a negative value reach 2^63, so "-9223372036854775808"
// is accepted while "9223372036854775808" is out of range.
Result<int64_t> parseDecimal(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return Fail(fmt::format("strconv.Atoi: parsing \"{}\": {}", text, why));
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // A bare sign or empty text has no digits and is invalid syntax.
  if (digits.empty()) return fail("invalid syntax");
  uint64_t magnitude = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid syntax");
  }
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (ec != std::errc() || ptr != digits.data() + digits.size() || magnitude > limit) {
    return fail("value out of range");
  }
  // Negating in unsigned arithmetic turns the magnitude 2^63 into INT64_MIN without a signed
  // overflow.
  if (negative) return static_cast<int64_t>(0 - magnitude);
  return static_cast<int64_t>(magnitude);
}

// Looks up the real user ID. The buffer starts at the size sysconf suggests, or 16384 when that is
// unknown. It doubles on ERANGE up to 1 MiB; past that, ERANGE is reported like any other error.
Result<User> currentUser() {
  const uid_t uid = getuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  for (;;) {
    struct passwd pw;
    struct passwd* found = nullptr;
    int rc = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (size_t{1} << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0)
      return Fail(fmt::format("user: lookup userid {}: {}", uid, platform::ErrnoText(rc)));
    // A return code of 0 with no entry means the ID has no passwd record.
    if (found == nullptr) return Fail(fmt::format("user: unknown userid {}", uid));
    return User{uid, pw.pw_name};
  }
}

// Gives "--noheader -O ,Name:16384,...", followed by "-u UID" unless all jobs are wanted. Without
// a header every line is a job, so a caller can treat each line alike.
std::vector<std::string> squeueArguments(bool all, uid_t uid) {
  std::vector<std::string> args = {"--noheader", "-O", SqueueRequestString(squeueFields())};
  if (!all) {
    args.push_back("-u");
    args.push_back(std::to_string(uid));
  }
  return args;
}

// Starts squeue, reads its output one line at a time and hands each parsed line to the callback.
// The child is always waited for before returning, and a failed wait is reported ahead of a read
// error.
Status scanSqueue(bool all, uid_t uid, const std::function<void(ListedJob&&)>& each) {
  std::vector<std::string> argv = {"squeue"};
  for (auto& a : squeueArguments(all, uid)) argv.push_back(std::move(a));
  auto child =
      platform::Start(argv, {.out = platform::Stdio::kPipe, .err = platform::Stdio::kMerge});
  if (!child) return FailWrap("exectute command", child.error());

  // maxLineLength bounds the buffer. A line longer than that ends the scan with "token too long".
  platform::LineReader reader(child->stdout_fd(), maxLineLength);
  std::optional<platform::Error> scan_error;
  std::string_view line;
  for (;;) {
    auto next = reader.Read(&line);
    if (next == platform::LineReader::Next::kEnd) break;
    if (next == platform::LineReader::Next::kLine) {
      ListedJob job;
      // Cannot fail (short lines are cut where they end); kept for its contract.
      if (auto st = UnmarshalSqueueOutput(line, &job); !st) {
        // Reads out the remaining output and reaps squeue before returning, so the child is not
        // left blocked on a full pipe.
        reader.Drain();
        child->CloseStdout();
        (void)child->Wait();
        return FailWrap("unmarshal squeue output:", st.error());
      }
      each(std::move(job));
      continue;
    }
    scan_error = next == platform::LineReader::Next::kTooLong
                     ? platform::Error("token too long")
                     : platform::Error(
                           fmt::format("read |0: {}", platform::ErrnoText(reader.error_number())));
    // Let squeue finish writing so that its exit status, not a broken pipe,
    // decides what is reported.
    reader.Drain();
    break;
  }
  // The pipe is closed before the wait so that squeue cannot be blocked writing while this process
  // waits for it.
  child->CloseStdout();
  if (auto st = child->Wait(); !st) return FailWrap("exectute command", st.error());
  if (scan_error) return FailWrap("scanner error", *scan_error);
  return {};
}

// Collects every line before returning; a scan error is passed on without a further context.
Result<std::vector<ListedJob>> query(bool all) {
  auto user = currentUser();
  if (!user) return FailWrap("get current user", user.error());
  std::vector<ListedJob> jobs;
  auto st = scanSqueue(all, user->uid, [&](ListedJob&& job) { jobs.push_back(std::move(job)); });
  if (!st) return Fail(st.error());
  return jobs;
}

// "0:15" gives code 0 and signal 15, "1" gives signal 0, and "2:9:7" ignores the part after the
// second colon. An empty code fails as invalid syntax.
Result<ExitStatus> parseExitCode(std::string_view text) {
  ExitStatus out;
  const size_t colon = text.find(':');
  auto code = parseDecimal(text.substr(0, colon));
  if (!code) return FailWrap("parse exit code", code.error());
  out.code = *code;
  if (colon != std::string_view::npos) {
    std::string_view rest = text.substr(colon + 1);
    auto signal = parseDecimal(rest.substr(0, rest.find(':')));
    if (!signal) return FailWrap("parse signal", signal.error());
    out.signal = *signal;
  }
  return out;
}

// "01-03,7" splits at the commas. In "01-03" the first bound "01" sets width 2, giving "01", "02",
// "03", and "7" gives "7". A piece with more than one dash expands to its first bound alone, and a
// range whose end is below its start gives nothing.
std::vector<std::string> expandRangeString(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    const size_t comma = text.find(',', pos);
    std::string_view piece =
        text.substr(pos, comma == std::string_view::npos ? comma : comma - pos);
    std::vector<std::string_view> parts;
    for (size_t p = 0;;) {
      const size_t dash = piece.find('-', p);
      parts.push_back(piece.substr(p, dash == std::string_view::npos ? dash : dash - p));
      if (dash == std::string_view::npos) break;
      p = dash + 1;
    }
    const int64_t start = parseDecimal(parts[0]).value_or(0);
    const int64_t end = parts.size() == 2 ? parseDecimal(parts[1]).value_or(0) : start;
    // The width counts characters, not bytes, as the bound was written.
    size_t width = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted.
    for (unsigned char c : parts[0]) width += (c & 0xC0) != 0x80;
    for (int64_t v = start; v <= end; ++v) {
      // Bounds never carry a '-' (it separates them), so v is not negative.
      out.push_back(fmt::format("{:0{}}", v, width));
      // Stops before ++v could overflow when the end is INT64_MAX.
      if (v == INT64_MAX) break;
    }
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

// "node[01-03,07],login2" gives node01, node02, node03, node07 and login2. Text after ']' is a
// suffix, so "n[1-2]-ib" gives n1-ib and n2-ib. Commas inside brackets belong to the range and do
// not separate hosts.
std::vector<std::string> parseNodeList(std::string_view text) {
  std::vector<std::string> hosts;
  if (text.empty()) return hosts;
  std::string prefix, range, suffix;
  bool inside = false;
  bool after = false;
  // With no bracket range the prefix itself is the host, so an empty item such as the middle of
  // "a,,b" adds an empty name.
  auto finish = [&] {
    if (!range.empty()) {
      for (const auto& number : expandRangeString(range)) hosts.push_back(prefix + number + suffix);
      prefix.clear();
      range.clear();
      suffix.clear();
      after = false;
    } else {
      hosts.push_back(prefix);
      prefix.clear();
    }
  };
  // Byte by byte: the separators are ASCII, and no byte of a multi-byte
  // UTF-8 character equals one, so this walks the characters.
  for (char c : text) {
    if (c == ',' && inside) {
      range += c;
    } else if (c == ',') {
      finish();
    } else if (c == '[') {
      inside = true;
    } else if (c == ']') {
      inside = false;
      after = true;
    } else if (inside) {
      range += c;
    } else if (after) {
      suffix += c;
    } else {
      prefix += c;
    }
  }
  finish();
  return hosts;
}

// "1-02:03:04" is read as 1 day plus "2h3m4s", and "05:06" as "5m6s". Any other count of
// colon-separated parts fails with "wrong string length".
Result<Duration> clockDuration(std::string_view text) {
  std::vector<std::string_view> dashed;
  for (size_t p = 0;;) {
    const size_t dash = text.find('-', p);
    dashed.push_back(text.substr(p, dash == std::string_view::npos ? dash : dash - p));
    if (dash == std::string_view::npos) break;
    p = dash + 1;
  }
  int64_t days = 0;
  std::string_view clock = text;
  if (dashed.size() == 2) {
    auto d = parseDecimal(dashed[0]);
    if (!d) return FailWrap("parse day component", d.error());
    days = *d;
    clock = dashed[1];
  }
  std::vector<std::string_view> pieces;
  for (size_t p = 0;;) {
    const size_t colon = clock.find(':', p);
    pieces.push_back(clock.substr(p, colon == std::string_view::npos ? colon : colon - p));
    if (colon == std::string_view::npos) break;
    p = colon + 1;
  }
  std::string duration_text;
  if (pieces.size() == 2) {
    duration_text = fmt::format("{}m{}s", pieces[0], pieces[1]);
  } else if (pieces.size() == 3) {
    duration_text = fmt::format("{}h{}m{}s", pieces[0], pieces[1], pieces[2]);
  } else {
    return Fail("wrong string length");
  }
  auto d = platform::ParseGoDuration(duration_text);
  if (!d) return FailWrap("parse duration", d.error());
  // Wraps like the rest of the duration arithmetic instead of being undefined.
  return static_cast<Duration>(static_cast<uint64_t>(*d) +
                               static_cast<uint64_t>(days) * static_cast<uint64_t>(24 * kHour));
}

// For ID "123_4", %A is 123, %a is 4 and %j stays as written. For ID "123", %A and %j are 123 and
// %a is the NO_VAL text. A width pads only the numeric letters, so "%5j" with ID 42 gives "00042".
// Widths are capped at 10. %x, %N and %u are never padded, and unknown letters are copied
// unchanged.
std::string expandFilenamePattern(std::string_view pattern, const Job& job,
                                  std::string_view user_name) {
  if (pattern.find('%') == std::string_view::npos) return std::string(pattern);
  // squeue writes an array task as ARRAYID_TASKID and never shows the task's
  // own job ID; a plain job has no task ID, which sbatch writes as NO_VAL.
  std::optional<std::string_view> array_id = job.ID, task_id = "4294967294", job_id = job.ID;
  if (const size_t us = job.ID.find('_'); us != std::string::npos) {
    array_id = std::string_view(job.ID).substr(0, us);
    task_id = std::string_view(job.ID).substr(us + 1);
    if (!parseDecimal(*task_id)) task_id.reset();  // a pending range such as [1-5%2]
    job_id.reset();
  }
  std::optional<std::string_view> node;
  if (!job.Nodes.empty()) node = job.Nodes[0];
  std::optional<std::string_view> user;
  if (!user_name.empty()) user = user_name;

  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    size_t j = i + 1;
    size_t width = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
      // Capping at each digit keeps a long digit run from overflowing width.
      width = std::min<size_t>(width * 10 + static_cast<size_t>(pattern[j] - '0'), 10);
      ++j;
    }
    // The break leaves i on the '%', and the append after the loop copies it and the digits.
    if (j >= pattern.size()) break;  // a trailing '%' (and digits) stays as written
    const bool has_width = j > i + 1;
    std::optional<std::string_view> value;
    bool numeric = false;
    switch (pattern[j]) {
      case '%':
        // "%3%" has a width and therefore stays as written; only a bare "%%" becomes "%".
        if (!has_width) value = "%";
        break;
      case 'A':
        value = array_id;
        numeric = true;
        break;
      case 'a':
        value = task_id;
        numeric = true;
        break;
      case 'j':
        value = job_id;
        numeric = true;
        break;
      case 'N':
        value = node;
        break;
      case 'u':
        value = user;
        break;
      case 'x':
        value = job.Name;
        break;
      default:
        break;
    }
    if (!value) {
      out.append(pattern.substr(i, j + 1 - i));
    } else {
      if (numeric && value->size() < width) out.append(width - value->size(), '0');
      out.append(*value);
    }
    i = j + 1;
  }
  out.append(pattern.substr(std::min(i, pattern.size())));
  return out;
}

// Parses the fields in a fixed order, so the first bad field decides the error. A TimeLimit of
// "UNLIMITED" becomes 0.
Result<Job> listedJobToJob(const ListedJob& listed, std::string_view user_name) {
  auto exit = parseExitCode(listed.ExitCode);
  if (!exit) return FailWrap("parse exit code", exit.error());
  // squeue prints the submit time in the zone of the machine it runs on.
  auto created = platform::ParseLocalDateTime(listed.SubmitTime);
  if (!created) return FailWrap("parse submit time", created.error());
  std::vector<std::string> nodes = parseNodeList(listed.NodeList);
  auto node_number = parseDecimal(listed.NodeNumber);
  if (!node_number) return FailWrap("parse node number", node_number.error());
  auto used = clockDuration(listed.TimeUsed);
  if (!used) return FailWrap("parse walltime", used.error());
  Duration limit = 0;
  if (listed.TimeLimit != "UNLIMITED") {
    auto l = clockDuration(listed.TimeLimit);
    if (!l) return FailWrap("parse requested walltime", l.error());
    limit = *l;
  }
  Job job;
  job.Name = listed.Name;
  job.ID = listed.ID;
  job.Queue = listed.Partition;
  job.State = listed.State;
  job.ExitCode = exit->code;
  job.CreationTime = *created;
  job.Nodes = std::move(nodes);
  job.NodeNumber = *node_number;
  job.Walltime = *used;
  job.RequestedWalltime = limit;
  // squeue shows the -o/-e patterns as given; the files bear the expanded names.
  job.OutputFile = expandFilenamePattern(listed.OutputFile, job, user_name);
  job.ErrorFile = expandFilenamePattern(listed.ErrorFile, job, user_name);
  job.WorkingDirectory = listed.WorkingDirectory;
  return job;
}

// Each job is wrapped by listedJobToJob's own context only; the first failure returns with no
// jobs.
Result<std::vector<Job>> listOutputToJobList(const std::vector<ListedJob>& listed,
                                             std::string_view user_name) {
  std::vector<Job> jobs;
  jobs.reserve(listed.size());
  for (const auto& l : listed) {
    auto job = listedJobToJob(l, user_name);
    if (!job) return Fail(job.error());
    jobs.push_back(std::move(*job));
  }
  return jobs;
}

Result<std::vector<Job>> Slurm::ListJobs(bool all) {
  // Converting as the lines arrive keeps one line in memory at a time. The
  // first conversion failure is held back until squeue has been read to the
  // end, so a failing squeue or an overlong line is still what gets reported.
  auto user = currentUser();
  if (!user) return FailWrap("query list", Wrap("get current user", user.error()));
  std::vector<Job> jobs;
  std::optional<platform::Error> convert_error;
  auto st = scanSqueue(all, user->uid, [&](ListedJob&& listed) {
    // After the first failure the later lines are still read from squeue but are no longer
    // converted.
    if (convert_error) return;
    auto job = listedJobToJob(listed, user->name);
    if (!job) {
      convert_error = job.error();
      // The jobs collected so far are dropped at once, because none of them will be returned.
      jobs.clear();
      return;
    }
    jobs.push_back(std::move(*job));
  });
  // A squeue or read error is returned in place of any conversion error held back.
  if (!st) return FailWrap("query list", st.error());
  if (convert_error) return FailWrap("convert to job list", *convert_error);
  return jobs;
}

// Searches only the current user's jobs and returns the first one whose name matches exactly, in
// squeue's order; it returns an empty optional when no job matches.
Result<std::optional<Job>> Slurm::FindJob(const std::string& job_name) {
  auto jobs = ListJobs(false);
  if (!jobs) return FailWrap("list jobs", jobs.error());
  for (auto& job : *jobs) {
    if (job.Name == job_name) return std::optional<Job>(std::move(job));
  }
  return std::optional<Job>();
}

}  // namespace varlo::slurm
