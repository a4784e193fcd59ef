/*
 * Tests the Slurm job listing from the squeue request string, through cutting fixed-width columns
 * and converting fields into Job, up to the ListJobs, FindJob and Shell driver calls run against a
 * fake squeue script. The unit tests build squeue lines with FullLine from SampleValues, so every
 * column is padded to outlen bytes. The conversion tests pin the time zone with ScopedTZ because
 * SubmitTime is read as local time. The driver tests put a script named squeue in a FakeTools
 * directory; it records its arguments to "args" and prints a prepared file, so each test can check
 * both the arguments passed and how output, exit status and overlong lines become errors. Error
 * messages are compared in full, including the prefix each layer adds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batchsystem/slurm/internal.h"
#include "batchsystem/slurm/slurm.h"
#include "platform/testing/fake_tools.h"
#include "platform/testing/scoped_tz.h"

namespace varlo::slurm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One squeue line as real squeue prints it: every value left-aligned in a
// column of outlen bytes.
std::string FullLine(const std::vector<std::string>& values) {
  std::string line;
  for (const auto& v : values) {
    line += v;
    // Each value must be at most outlen bytes, because the subtraction is unsigned; a value of
    // exactly outlen bytes gets no padding.
    line.append(outlen - v.size(), ' ');
  }
  return line;
}

// Thirteen values in squeueFields order: name, ID, partition, state, exit code, submit time, node
// list, node count, time used, time limit, stdout, stderr and working directory. The stdout path
// keeps a %j so that conversion can be seen to expand it.
std::vector<std::string> SampleValues() {
  return {"my job",
          "1234",
          "debug",
          "R",
          "0:0",
          "2024-01-25T21:50:01",
          "node[01-02]",
          "2",
          "1-02:03:04",
          "UNLIMITED",
          "/home/u/slurm-%j.out",
          "/home/u/e.err",
          "/home/u"};
}

// The return value of UnmarshalSqueueOutput is ignored here because the sample row always fills
// every column.
ListedJob SampleListed() {
  ListedJob l;
  UnmarshalSqueueOutput(FullLine(SampleValues()), &l);
  return l;
}

// Pins the local zone for the tests that read SubmitTime.
using platform::testing::ScopedTZ;

// Each field becomes a comma, the field name and ":16384", so a non-empty result starts with a
// comma and an empty field list gives "".
TEST(SlurmQueueTest, SqueueRequestString) {
  EXPECT_EQ(SqueueRequestString(squeueFields()),
            ",Name:16384,JobID:16384,Partition:16384,StateCompact:16384,exit_code:16384,"
            "SubmitTime:16384,NodeList:16384,NumNodes:16384,TimeUsed:16384,TimeLimit:16384,"
            "STDOUT:16384,STDERR:16384,WorkDir:16384");
  EXPECT_EQ(SqueueRequestString({}), "");
  EXPECT_EQ(SqueueRequestString({"A"}), ",A:16384");
}

TEST(SlurmQueueTest, SqueueArguments) {
  const std::string fields = SqueueRequestString(squeueFields());
  // With all=false the user filter "-u" and the numeric uid are appended; with all=true the
  // argument list stops after the fields.
  EXPECT_THAT(squeueArguments(false, 1001), ElementsAre("--noheader", "-O", fields, "-u", "1001"));
  EXPECT_THAT(squeueArguments(true, 1001), ElementsAre("--noheader", "-O", fields));
}

// Only trailing spaces are removed: leading blanks, inner runs of spaces and a trailing tab all
// survive, and an empty value gives "".
TEST(SlurmQueueTest, ValueStringTrimsOnlyTrailingBlanks) {
  std::string line = FullLine({"  lead", "tab\t", "a b  c", ""});
  EXPECT_EQ(valueString(line, 0), "  lead");
  EXPECT_EQ(valueString(line, 1), "tab\t");
  EXPECT_EQ(valueString(line, 2), "a b  c");
  EXPECT_EQ(valueString(line, 3), "");
  // A value that fills its column exactly runs into the next one unharmed.
  std::string full(outlen, 'x');
  // two is 2*outlen bytes long: column 0 is all 'x' with no padding, and column 1 is "next" padded
  // to outlen.
  std::string two = full + FullLine({"next"});
  EXPECT_EQ(valueString(two, 0), full);
  EXPECT_EQ(valueString(two, 1), "next");
}

// valueString takes whatever bytes of the column exist, so a line that ends early gives a shorter
// value or "" instead of failing.
TEST(SlurmQueueTest, ValueStringOfAShortLineStopsAtItsEnd) {
  // Column 0 complete, column 1 cut inside its value, column 2 not reached.
  std::string line = FullLine({"name"}) + "12345   ";
  EXPECT_EQ(valueString(line, 0), "name");
  EXPECT_EQ(valueString(line, 1), "12345");
  EXPECT_EQ(valueString(line, 2), "");
  EXPECT_EQ(valueString(line, 12), "");
  // A line shorter than one column, such as a squeue error message, is read whole as column 0.
  EXPECT_EQ(valueString("squeue: error: oops", 0), "squeue: error: oops");
  EXPECT_EQ(valueString("squeue: error: oops", 1), "");
  EXPECT_EQ(valueString("", 0), "");
}

// Each of the thirteen ListedJob string fields takes the column at the same position in
// SampleValues.
TEST(SlurmQueueTest, UnmarshalCutsEveryColumn) {
  ListedJob l;
  ASSERT_TRUE(UnmarshalSqueueOutput(FullLine(SampleValues()), &l));
  EXPECT_EQ(l.Name, "my job");
  EXPECT_EQ(l.ID, "1234");
  EXPECT_EQ(l.Partition, "debug");
  EXPECT_EQ(l.State, "R");
  EXPECT_EQ(l.ExitCode, "0:0");
  EXPECT_EQ(l.SubmitTime, "2024-01-25T21:50:01");
  EXPECT_EQ(l.NodeList, "node[01-02]");
  EXPECT_EQ(l.NodeNumber, "2");
  EXPECT_EQ(l.TimeUsed, "1-02:03:04");
  EXPECT_EQ(l.TimeLimit, "UNLIMITED");
  EXPECT_EQ(l.OutputFile, "/home/u/slurm-%j.out");
  EXPECT_EQ(l.ErrorFile, "/home/u/e.err");
  EXPECT_EQ(l.WorkingDirectory, "/home/u");
}

// Parsing reports success even for text that is not a squeue row. The message becomes Name, and
// every later field is overwritten with "", as the cleared stale WorkingDirectory shows.
TEST(SlurmQueueTest, UnmarshalShortLineLeavesLaterColumnsEmpty) {
  ListedJob l;
  l.WorkingDirectory = "stale";
  ASSERT_TRUE(
      UnmarshalSqueueOutput("slurm_load_jobs error: Unable to contact slurm controller", &l));
  EXPECT_EQ(l.Name, "slurm_load_jobs error: Unable to contact slurm controller");
  EXPECT_EQ(l.ID, "");
  EXPECT_EQ(l.WorkingDirectory, "");
}

// The text before the first ':' is the code and the next part is the signal. With no ':' the
// signal is 0, parts after the second are ignored ("3:9:extra"), and signs are accepted on both
// parts.
TEST(SlurmQueueTest, ParseExitCode) {
  struct Case {
    std::string text;
    int64_t code, signal;
  };
  for (const Case& c : std::vector<Case>{{"0:0", 0, 0},
                                         {"2:0", 2, 0},
                                         {"0:15", 0, 15},
                                         {"1", 1, 0},
                                         {"768", 768, 0},
                                         {"3:9:extra", 3, 9},
                                         {"-1:+2", -1, 2}}) {
    auto r = parseExitCode(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->code, c.code) << c.text;
    EXPECT_EQ(r->signal, c.signal) << c.text;
  }
  // Failures wrap parseDecimal's message in "parse exit code" or "parse signal", depending on
  // which part failed.
  EXPECT_EQ(parseExitCode("").error().message(),
            "parse exit code: strconv.Atoi: parsing \"\": invalid syntax");
  EXPECT_EQ(parseExitCode("x:0").error().message(),
            "parse exit code: strconv.Atoi: parsing \"x\": invalid syntax");
  EXPECT_EQ(parseExitCode("0:").error().message(),
            "parse signal: strconv.Atoi: parsing \"\": invalid syntax");
  // Twenty digits exceed int64, so the result is an out-of-range error, not a wrapped value.
  EXPECT_EQ(parseExitCode("99999999999999999999").error().message(),
            "parse exit code: strconv.Atoi: parsing \"99999999999999999999\": value out of range");
}

// parseDecimal accepts the full int64 range with an optional sign. It rejects a bare sign and any
// leading blank, and one past INT64_MAX is an error rather than a wrap.
TEST(SlurmQueueTest, ParseDecimalBounds) {
  EXPECT_EQ(parseDecimal("9223372036854775807").value(), INT64_MAX);
  EXPECT_EQ(parseDecimal("-9223372036854775808").value(), INT64_MIN);
  EXPECT_EQ(parseDecimal("+7").value(), 7);
  EXPECT_EQ(parseDecimal("9223372036854775808").error().message(),
            "strconv.Atoi: parsing \"9223372036854775808\": value out of range");
  EXPECT_EQ(parseDecimal("-").error().message(), "strconv.Atoi: parsing \"-\": invalid syntax");
  EXPECT_EQ(parseDecimal(" 1").error().message(), "strconv.Atoi: parsing \" 1\": invalid syntax");
}

// clockDuration takes an optional "D-" day prefix and then two or three colon-separated parts: two
// parts are minutes:seconds and three are hours:minutes:seconds. For example "5:07" becomes 307 s
// and "1-02:03" becomes 86400+123 s. The parts are not limited to 60 ("30:75:80").
TEST(SlurmQueueTest, ClockDuration) {
  struct Case {
    std::string text;
    Duration want;
  };
  for (const Case& c : std::vector<Case>{
           {"5:07", 5 * kMinute + 7 * kSecond},
           {"01:00:00", kHour},
           {"2-00:00:00", 48 * kHour},
           {"1-02:03", 24 * kHour + 2 * kMinute + 3 * kSecond},
           {"90:00", 90 * kMinute},
           {"0:00", 0},
           {"1:00", kMinute},
           {"2-03:00:00", 51 * kHour},
           {"30:75:80", 30 * kHour + 75 * kMinute + 80 * kSecond},
       }) {
    auto r = clockDuration(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.text;
  }
  // One part, no text at all, or four parts all fail with the same length error.
  EXPECT_EQ(clockDuration("12").error().message(), "wrong string length");
  EXPECT_EQ(clockDuration("").error().message(), "wrong string length");
  EXPECT_EQ(clockDuration("1:2:3:4").error().message(), "wrong string length");
  // The day part is parsed on its own with parseDecimal, and its error carries the "parse day
  // component" prefix.
  EXPECT_EQ(clockDuration("x-01:00:00").error().message(),
            "parse day component: strconv.Atoi: parsing \"x\": invalid syntax");
  // More than one '-': no day part, so the whole text is the clock part.
  EXPECT_EQ(clockDuration("1-2-3").error().message(), "wrong string length");
  // Non-numeric clock parts only fail once they are joined into duration text, as the message
  // shows: "ab:07" becomes "abm07s".
  EXPECT_EQ(clockDuration("ab:07").error().message(),
            "parse duration: time: invalid duration \"abm07s\"");
  EXPECT_EQ(clockDuration(":07").error().message(),
            "parse duration: time: invalid duration \"m07s\"");
}

// Entries split on top-level commas. A bracket expands into names that keep the prefix and any
// suffix ("c[1,3-4]-ib"), the zero padding is kept ("cn[09-10]"), a falling range gives no names,
// a non-number in brackets counts as 0, and "" gives an empty list.
TEST(SlurmQueueTest, ParseNodeList) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"login1", {"login1"}},
           {"node[01-03]", {"node01", "node02", "node03"}},
           {"nid[8-11]", {"nid8", "nid9", "nid10", "nid11"}},
           {"c[1,3-4]-ib,gpu7", {"c1-ib", "c3-ib", "c4-ib", "gpu7"}},
           {"cn[09-10]", {"cn09", "cn10"}},
           {"x[5-3]", {}},
           {"x[5-3],y1", {"y1"}},
           {"a,b[1-2],c", {"a", "b1", "b2", "c"}},
           {"n[007]", {"n007"}},
           {"n[x]", {"n0"}},
       }) {
    EXPECT_EQ(parseNodeList(c.text), c.want) << c.text;
  }
}

// Numbers are padded with zeros to the length of the start bound, so "001-002" keeps three digits
// while "98-101" grows from two digits to three without padding.
TEST(SlurmQueueTest, ExpandRangeString) {
  EXPECT_THAT(expandRangeString("01-03,07"), ElementsAre("01", "02", "03", "07"));
  EXPECT_THAT(expandRangeString("001-002"), ElementsAre("001", "002"));
  EXPECT_THAT(expandRangeString("8-11"), ElementsAre("8", "9", "10", "11"));
  EXPECT_THAT(expandRangeString("98-101"), ElementsAre("98", "99", "100", "101"));
  EXPECT_THAT(expandRangeString("5-3"), IsEmpty());
  // Bounds that are not numbers count as 0; a piece of three parts has no end.
  EXPECT_THAT(expandRangeString("a-2"), ElementsAre("0", "1", "2"));
  EXPECT_THAT(expandRangeString("4-5-6"), ElementsAre("4"));
}

// The state keeps the compact letter and ExitCode takes the code part of "0:0". Nodes are
// expanded, and "1-02:03:04" gives 26h3m4s. The CPU fields stay 0, TimeLimit "UNLIMITED" gives a
// RequestedWalltime of 0, and %j in the output path becomes the job ID.
TEST(SlurmQueueTest, ListedJobToJobConvertsEveryField) {
  ScopedTZ tz("UTC");
  auto job = listedJobToJob(SampleListed(), "alice");
  ASSERT_TRUE(job) << job.error().message();
  EXPECT_EQ(job->Name, "my job");
  EXPECT_EQ(job->ID, "1234");
  EXPECT_EQ(job->Queue, "debug");
  EXPECT_EQ(job->State, "R");
  EXPECT_EQ(job->ExitCode, 0);
  EXPECT_EQ(job->CreationTime.unix, 1706219401);  // 2024-01-25T21:50:01Z
  EXPECT_EQ(job->CreationTime.offset, 0);
  EXPECT_THAT(job->Nodes, ElementsAre("node01", "node02"));
  EXPECT_EQ(job->NodeNumber, 2);
  EXPECT_EQ(job->CPUNumber, 0);
  EXPECT_EQ(job->CPUTime, 0);
  EXPECT_EQ(job->Walltime, 26 * kHour + 3 * kMinute + 4 * kSecond);
  EXPECT_EQ(job->RequestedWalltime, 0);
  EXPECT_EQ(job->OutputFile, "/home/u/slurm-1234.out");
  EXPECT_EQ(job->ErrorFile, "/home/u/e.err");
  EXPECT_EQ(job->WorkingDirectory, "/home/u");
}

// squeue writes the submit time in the zone of the machine it runs on, so it
// is read as local time (UTC+1 here), not as UTC.
TEST(SlurmQueueTest, SubmitTimeIsLocalTime) {
  // In a POSIX TZ string the offset is subtracted from local time to get UTC, so "XXX-1" is one
  // hour east of UTC. The same wall-clock time is therefore 3600 s earlier as unix time, and
  // offset is +3600.
  ScopedTZ tz("XXX-1");
  auto job = listedJobToJob(SampleListed(), "");
  ASSERT_TRUE(job) << job.error().message();
  EXPECT_EQ(job->CreationTime.unix, 1706219401 - 3600);
  EXPECT_EQ(job->CreationTime.offset, 3600);
}

// Each case changes one field of the sample and checks the whole message. The exit-code prefix
// appears twice because the conversion wraps parseExitCode's own prefix, and a TimeLimit of
// "INFINITE" or "" fails where "UNLIMITED" succeeds.
TEST(SlurmQueueTest, ConversionFailures) {
  ScopedTZ tz("UTC");
  struct Case {
    std::string ListedJob::*field;
    std::string value;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {&ListedJob::ExitCode, "",
            "parse exit code: parse exit code: strconv.Atoi: parsing \"\": invalid syntax"},
           {&ListedJob::ExitCode, "0:x",
            "parse exit code: parse signal: strconv.Atoi: parsing \"x\": invalid syntax"},
           {&ListedJob::SubmitTime, "N/A",
            "parse submit time: parsing time \"N/A\" as \"2006-01-02T15:04:05\": cannot parse "
            "\"N/A\" as \"2006\""},
           {&ListedJob::NodeNumber, "1.5",
            "parse node number: strconv.Atoi: parsing \"1.5\": invalid syntax"},
           {&ListedJob::TimeUsed, "12", "parse walltime: wrong string length"},
           {&ListedJob::TimeLimit, "INFINITE", "parse requested walltime: wrong string length"},
           {&ListedJob::TimeLimit, "", "parse requested walltime: wrong string length"},
       }) {
    ListedJob l = SampleListed();
    // The case assigns through its pointer-to-member, so one loop can patch any string field of
    // ListedJob.
    l.*(c.field) = c.value;
    auto job = listedJobToJob(l, "");
    ASSERT_FALSE(job) << c.value;
    EXPECT_EQ(job.error().message(), c.message);
  }
}

// Jobs keep their input order. An empty NodeList gives no nodes, and "1:00:00" gives one hour. A
// single bad entry fails the whole list with that entry's error and no partial result, while an
// empty input gives an empty list rather than an error.
TEST(SlurmQueueTest, ListOutputToJobListKeepsOrderAndFailsWhole) {
  ScopedTZ tz("UTC");
  ListedJob a = SampleListed();
  ListedJob b = SampleListed();
  b.Name = "second";
  b.TimeLimit = "1:00:00";
  b.NodeList = "";
  auto jobs = listOutputToJobList({a, b});
  ASSERT_TRUE(jobs) << jobs.error().message();
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_EQ((*jobs)[0].Name, "my job");
  EXPECT_EQ((*jobs)[1].Name, "second");
  EXPECT_EQ((*jobs)[1].RequestedWalltime, kHour);
  EXPECT_THAT((*jobs)[1].Nodes, IsEmpty());
  b.ExitCode = "?";
  EXPECT_EQ(listOutputToJobList({a, b}).error().message(),
            "parse exit code: parse exit code: strconv.Atoi: parsing \"?\": invalid syntax");
  EXPECT_THAT(listOutputToJobList({}).value(), IsEmpty());
}

// Only ID, Name and Nodes are set, which are the fields the filename cases read.
Job PatternJob(std::string id, std::vector<std::string> nodes) {
  Job j;
  j.ID = std::move(id);
  j.Name = "sim_run1";
  j.Nodes = std::move(nodes);
  return j;
}

// A width digit pads numbers with zeros (%6j) but never cuts text (%3N, %2x). Unknown letters, a
// trailing % and a width with no letter stay as written, and an empty user leaves %u alone. For
// the task ID "1234_5", %j stays literal; for the pending array with no nodes, %a and %N stay
// literal.
TEST(SlurmQueueTest, ExpandFilenamePattern) {
  const Job plain = PatternJob("1234", {"node07", "node08"});
  const Job task = PatternJob("1234_5", {"node07"});
  const Job pending_array = PatternJob("1234_[1-5%2]", {});
  struct Case {
    const Job* job;
    std::string pattern, user, want;
  };
  for (const Case& c : std::vector<Case>{
           {&plain, "/tmp/run.out", "u", "/tmp/run.out"},
           {&plain, "/tmp/run-%j.out", "u", "/tmp/run-1234.out"},
           {&plain, "%x_%u_%N.%A", "bob", "sim_run1_bob_node07.1234"},
           {&plain, "%a", "u", "4294967294"},
           {&plain, "100%%", "u", "100%"},
           {&plain, "%%j", "u", "%j"},
           {&plain, "%6j|%3N|%2x", "u", "001234|node07|sim_run1"},
           {&plain, "%12j", "u", "0000001234"},  // widths stop at 10
           {&plain, "%q%", "u", "%q%"},
           {&plain, "a%5", "u", "a%5"},
           {&plain, "%u", "", "%u"},
           {&task, "%A_%a-%j", "u", "1234_5-%j"},
           {&task, "%3a", "u", "005"},
           {&pending_array, "%A_%a.%N", "u", "1234_%a.%N"},
       }) {
    EXPECT_EQ(expandFilenamePattern(c.pattern, *c.job, c.user), c.want) << c.pattern;
  }
}

// Runs the driver against a fake squeue first on PATH.
class SlurmListJobsTest : public ::testing::Test {
 protected:
  // A squeue that records its arguments, prints `output` and exits `status`.
  void FakeSqueue(const std::string& output, int status = 0) {
    // The output goes into a file that the script cats, so the text reaches stdout byte for byte
    // without going through shell quoting.
    tools_.Write("out", output);
    // The script writes each argument on its own line to args, overwriting the previous run, then
    // prints out and exits with status.
    tools_.Write("squeue", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + tools_.dir() + "/args'\ncat '" +
                               tools_.dir() + "/out'\nexit " + std::to_string(status) + "\n");
  }

  // Only the most recent squeue run is visible, because the script truncates args each time.
  std::string Args() { return tools_.Read("args"); }

  platform::testing::FakeTools tools_;
  // The zone is fixed so that SubmitTime conversion in the driver tests does not depend on the
  // machine.
  ScopedTZ tz_{"UTC"};
};

// Replaces only the name (column 0), ID (column 1) and exit code (column 4), so every other column
// still converts as in the sample.
std::string Values(std::string name, std::string id, std::string exit_code = "0") {
  auto v = SampleValues();
  v[0] = std::move(name);
  v[1] = std::move(id);
  v[4] = std::move(exit_code);
  return FullLine(v);
}

TEST_F(SlurmListJobsTest, ListsInSqueueOrderWithTheUserFilter) {
  // Lines ended by "\n" and by "\r\n" and a last line with no terminator all read as three jobs,
  // kept in squeue's order rather than sorted by ID.
  FakeSqueue(Values("b", "2") + "\n" + Values("a", "1") + "\r\n" + Values("c", "3"));
  auto jobs = Slurm().ListJobs(false);
  ASSERT_TRUE(jobs) << jobs.error().message();
  ASSERT_EQ(jobs->size(), 3u);
  EXPECT_EQ((*jobs)[0].ID, "2");
  EXPECT_EQ((*jobs)[1].ID, "1");
  EXPECT_EQ((*jobs)[2].ID, "3");
  EXPECT_EQ((*jobs)[2].WorkingDirectory, "/home/u");
  // The default listing filters by the process's own uid, as a number.
  EXPECT_EQ(Args(), "--noheader\n-O\n" + SqueueRequestString(squeueFields()) + "\n-u\n" +
                        std::to_string(getuid()) + "\n");
  ASSERT_TRUE(Slurm().ListJobs(true));
  EXPECT_EQ(Args(), "--noheader\n-O\n" + SqueueRequestString(squeueFields()) + "\n");
}

TEST_F(SlurmListJobsTest, NoJobs) {
  // Empty output is success with no jobs.
  FakeSqueue("");
  auto jobs = Slurm().ListJobs(false);
  ASSERT_TRUE(jobs) << jobs.error().message();
  EXPECT_THAT(*jobs, IsEmpty());
}

TEST_F(SlurmListJobsTest, QueryErrors) {
  // A nonzero exit fails the listing even though the output it printed was valid.
  FakeSqueue(Values("a", "1"), 1);
  EXPECT_EQ(Slurm().ListJobs(false).error().message(),
            "query list: exectute command: exit status 1");
  // A line that does not fit in the reader's 256 KiB.
  FakeSqueue(Values("a", "1") + "\n" + std::string(maxLineLength, 'x') + "\n");
  EXPECT_EQ(Slurm().ListJobs(false).error().message(), "query list: scanner error: token too long");
  // squeue's failure wins over the overlong line it printed.
  FakeSqueue(std::string(maxLineLength + 10, 'x'), 2);
  EXPECT_EQ(Slurm().ListJobs(false).error().message(),
            "query list: exectute command: exit status 2");
  // Once squeue is removed, the driver fails with a lookup error for the executable.
  std::filesystem::remove(tools_.dir() + "/squeue");
  tools_.Only();
  EXPECT_EQ(Slurm().ListJobs(false).error().message(),
            "query list: exectute command: exec: \"squeue\": executable file not found in $PATH");
}

// Conversion stops at the first bad line (ID 2) and reports its error, so the bad exit code of "c"
// is never reached.
TEST_F(SlurmListJobsTest, OneBadLineFailsTheListing) {
  FakeSqueue(Values("a", "1") + "\n" + Values("b", "2", "x:0") + "\n" + Values("c", "3", "y") +
             "\n");
  EXPECT_EQ(Slurm().ListJobs(false).error().message(),
            "convert to job list: parse exit code: parse exit code: strconv.Atoi: parsing \"x\": "
            "invalid syntax");
  // A reading failure after the bad line is still what counts.
  FakeSqueue(Values("b", "2", "x:0") + "\n" + std::string(maxLineLength, 'x'));
  EXPECT_EQ(Slurm().ListJobs(false).error().message(), "query list: scanner error: token too long");
}

TEST_F(SlurmListJobsTest, ShortLineReadsAsEmptyColumns) {
  // A message merged from squeue's stderr: its later columns are empty, so
  // the exit code fails to convert.
  FakeSqueue("squeue: warning: something\n" + Values("a", "1") + "\n");
  EXPECT_EQ(Slurm().ListJobs(false).error().message(),
            "convert to job list: parse exit code: parse exit code: strconv.Atoi: parsing \"\": "
            "invalid syntax");
  // query returns the raw rows without converting them, so the warning appears as a job whose Name
  // is the whole message and whose other fields are empty.
  auto listed = query(false);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].Name, "squeue: warning: something");
  EXPECT_EQ((*listed)[0].ExitCode, "");
  EXPECT_EQ((*listed)[1].Name, "a");
}

// FindJob returns the first match in squeue's order (ID 2, not 3). No match is success with an
// empty optional, and a listing failure gets a "list jobs" prefix.
TEST_F(SlurmListJobsTest, FindJob) {
  FakeSqueue(Values("other", "1") + "\n" + Values("twin", "2") + "\n" + Values("twin", "3") + "\n");
  auto found = Slurm().FindJob("twin");
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->ID, "2");
  // Byte-for-byte: no trimming, case matters.
  for (const char* name : {"Twin", "twin ", "twi", "nosuch"}) {
    auto none = Slurm().FindJob(name);
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_FALSE(none->has_value()) << name;
  }
  FakeSqueue("", 3);
  EXPECT_EQ(Slurm().FindJob("twin").error().message(),
            "list jobs: query list: exectute command: exit status 3");
}

// The lookup of Shell, up to the connection: the user's own jobs, and one
// "list jobs" in front of a listing failure.
TEST_F(SlurmListJobsTest, ShellFailsBeforeConnecting) {
  FakeSqueue(Values("twin", "2") + "\n");
  // Shell searches only the user's own jobs, as the recorded "-u" arguments show.
  EXPECT_EQ(Slurm().Shell("nosuch", 0).error().message(), "job not found");
  EXPECT_EQ(Args(), "--noheader\n-O\n" + SqueueRequestString(squeueFields()) + "\n-u\n" +
                        std::to_string(getuid()) + "\n");
  // The sample job has two nodes, so only indices 0 and 1 are valid, and -1 and 2 fail before any
  // connection is tried.
  for (int64_t index : {-1, 2}) {
    EXPECT_EQ(Slurm().Shell("twin", index).error().message(),
              "node ID is outside the node list range")
        << index;
  }
  // The listing error gets exactly one "list jobs" prefix.
  FakeSqueue("", 3);
  EXPECT_EQ(Slurm().Shell("twin", 0).error().message(),
            "list jobs: query list: exectute command: exit status 3");
}

}  // namespace
}  // namespace varlo::slurm
