/*
 * Tests the listing side of the PBS driver in two layers. Fixture documents are decoded and
 * converted directly through decodeListOutput and listOutputToJobList, and the parsing helpers are
 * checked case by case. The PbsListJobs fixture puts a fake qstat on PATH and drives PBS::ListJobs
 * and FindJob end to end. Jobs are compared in their JobText form, so one string covers every
 * field. Tests that read creation times pin the zone to UTC with ScopedTZ, because those times are
 * taken as local time.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batchsystem/pbs/internal.h"
#include "batchsystem/pbs/pbs.h"
#include "batchsystem/pbs/testing.h"

namespace varlo::pbs {
namespace {

using testing::DurationText;
using testing::FakeTools;
using testing::Fixture;
using testing::FixturePath;
using testing::JobText;
using testing::ScopedTZ;

// Turns each job into its JobText form, keeping the order, so a whole list compares as one vector
// of strings.
std::vector<std::string> JobTexts(const std::vector<Job>& jobs) {
  std::vector<std::string> texts;
  for (const auto& j : jobs) texts.push_back(JobText(j));
  return texts;
}

// Runs the same two steps as ListJobs without a qstat process, so errors come back without the
// "query list" or "convert to job list" prefixes.
platform::Result<std::vector<Job>> Convert(const std::string& document) {
  auto out = decodeListOutput(document);
  if (!out) return platform::Fail(out.error());
  return listOutputToJobList(*out);
}

// Expected texts shared with the end-to-end listing tests, which must produce exactly the same
// jobs from the same fixture.
const char kCfdRun[] =
    "Name=cfd_run\nID=4807.pbs01\nQueue=workq\nState=R\nExitCode=0\n"
    "CreationTime=2024-01-25T21:50:01Z\nNodes=[node1 node2]\nNodeNumber=2\nCPUNumber=16\n"
    "CPUTime=52h13m44s\nWalltime=3h21m40s\nRequestedWalltime=4h0m0s\n"
    "OutputFile=/home/alice/cfd/case12/cfd_run.o4807\n"
    "ErrorFile=/home/alice/cfd/case12/cfd_run.e4807\nWorkingDirectory=/home/alice/cfd/case12\n";
const char kAlignBatch[] =
    "Name=align_batch\nID=4811.pbs01\nQueue=workq\nState=Q\nExitCode=0\n"
    "CreationTime=2024-01-26T00:58:40Z\nNodes=[]\nNodeNumber=1\nCPUNumber=64\n"
    "CPUTime=0h0m0s\nWalltime=0h0m0s\nRequestedWalltime=12h0m0s\n"
    "OutputFile=/scratch/bob/align/align_batch.o4811\n"
    "ErrorFile=/scratch/bob/align/align_batch.e4811\nWorkingDirectory=/scratch/bob/align\n";

// The fixture holds an exiting, a running and a queued job, and the expected vector shows that
// document order is kept.
TEST(PbsList, RunningExitingAndQueuedJobs) {
  ScopedTZ tz("UTC");
  auto jobs = Convert(Fixture("running-and-queued.json"));
  ASSERT_TRUE(jobs) << jobs.error().message();
  EXPECT_EQ(JobTexts(*jobs),
            (std::vector<std::string>{
                "Name=post_proc\nID=4805.pbs01\nQueue=workq\nState=E\nExitCode=0\n"
                "CreationTime=2024-01-25T21:10:00Z\nNodes=[node3]\nNodeNumber=1\nCPUNumber=4\n"
                "CPUTime=15h52m33s\nWalltime=4h3m0s\nRequestedWalltime=6h0m0s\n"
                "OutputFile=/home/alice/cfd/post/post_proc.o4805\n"
                "ErrorFile=/home/alice/cfd/post/post_proc.e4805\n"
                "WorkingDirectory=/home/alice/cfd/post\n",
                kCfdRun, kAlignBatch}));
}

// Exit statuses pass through unchanged, negative ones included, and a queued job with no exec_host
// gives an empty node list, printed as the empty last field.
TEST(PbsList, FinishedJobsKeepTheirExitStatus) {
  ScopedTZ tz("UTC");
  auto jobs = Convert(Fixture("with-finished-x.json"));
  ASSERT_TRUE(jobs) << jobs.error().message();
  std::vector<std::string> got;
  for (const auto& j : *jobs) {
    got.push_back(fmt::format("{} {} {} {} {}", j.ID, j.State, j.ExitCode, DurationText(j.Walltime),
                              fmt::join(j.Nodes, ",")));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "4798.pbs01 F -29 2h0m8s node2",
                     "4802.pbs01 F 271 0h56m30s node4",
                     "4805.pbs01 F 0 4h3m0s node3",
                     "4807.pbs01 R 0 3h25m58s node1,node2",
                     "4811.pbs01 Q 0 0h0m0s ",
                 }));
}

// Exercises filePath and clockDuration on awkward values: paths without a host, paths with several
// colons, array job IDs, and walltimes beyond 24 hours.
TEST(PbsList, TrickyStrings) {
  ScopedTZ tz("UTC");
  auto jobs = Convert(Fixture("tricky-strings.json"));
  ASSERT_TRUE(jobs) << jobs.error().message();
  ASSERT_EQ(jobs->size(), 5u);
  // Interactive job: the paths are terminals without a host part.
  EXPECT_EQ(JobText((*jobs)[0]),
            "Name=STDIN\nID=4830.pbs01\nQueue=workq\nState=R\nExitCode=0\n"
            "CreationTime=2024-02-02T09:00:00Z\nNodes=[node4]\nNodeNumber=1\nCPUNumber=2\n"
            "CPUTime=0h0m41s\nWalltime=0h59m40s\nRequestedWalltime=2h0m0s\n"
            "OutputFile=\nErrorFile=\nWorkingDirectory=/home/alice\n");
  // A working directory with a ":" gives default paths with two.
  EXPECT_EQ(JobText((*jobs)[1]),
            "Name=sweep.v2+a_b-c\nID=4831.pbs01\nQueue=workq\nState=R\nExitCode=0\n"
            "CreationTime=2024-02-01T01:00:00Z\nNodes=[node5 node6]\nNodeNumber=2\n"
            "CPUNumber=96\nCPUTime=1234h5m59s\nWalltime=25h43m10s\nRequestedWalltime=48h0m0s\n"
            "OutputFile=\nErrorFile=\n"
            "WorkingDirectory=/scratch/bob/run \"A\", it's_2024-02-01T08:15\n");
  EXPECT_EQ((*jobs)[2].State, "H");
  EXPECT_EQ((*jobs)[2].ExitCode, -3);
  EXPECT_EQ((*jobs)[2].OutputFile, "/scratch/bob/logs/");
  EXPECT_EQ((*jobs)[3].ID, "4840[].pbs01");
  EXPECT_EQ((*jobs)[3].OutputFile, "/home/alice/scan/param_scan.o4840.^array_index^");
  EXPECT_EQ((*jobs)[4].Name, "big_mem");
  EXPECT_EQ((*jobs)[4].RequestedWalltime, 100 * kHour);
}

// A numeric Job_Name such as 2024 or 1e3 is kept as the text of its literal, and a document with a
// raw backslash still decodes instead of failing.
TEST(PbsList, NumericNamesAndRepairedBackslashesList) {
  ScopedTZ tz("UTC");
  auto numeric = Convert(Fixture("numeric-job-name.json"));
  ASSERT_TRUE(numeric) << numeric.error().message();
  ASSERT_EQ(numeric->size(), 2u);
  EXPECT_EQ((*numeric)[0].Name, "2024");
  EXPECT_EQ((*numeric)[0].CreationTime.unix, 1706866500);  // 2024-02-02T09:35:00Z
  EXPECT_EQ((*numeric)[1].Name, "1e3");
  auto backslash = Convert(Fixture("invalid-backslash-escape.json"));
  ASSERT_TRUE(backslash) << backslash.error().message();
  ASSERT_EQ(backslash->size(), 1u);
  EXPECT_EQ((*backslash)[0].ID, "4853.pbs01");
}

// Each document is valid JSON, so every failure comes from conversion, and its message starts with
// the field that failed. No zone is set because the bad ctime fails before mktime is reached.
TEST(PbsList, ConversionFailures) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"Jobs":{"1.s":{"Resource_List":{"walltime":"30:00"}}}})",
       "parsing RequestedWalltime: wrong string length"},
      {R"({"Jobs":{"1.s":{"resources_used":{"cput":"1:xx:00"}}}})",
       "parsing CPUTime: parse duration: time: unknown unit \"hxxm\" in duration \"1hxxm00s\""},
      {R"({"Jobs":{"1.s":{"resources_used":{"walltime":"5"}}}})",
       "parsing Walltime: wrong string length"},
      {R"({"Jobs":{"1.s":{"ctime":"2024-01-25 21:50:01"}}})",
       "parsing creation time: parsing time \"2024-01-25 21:50:01\" as "
       "\"Mon Jan _2 15:04:05 2006\": cannot parse the weekday"},
  };
  for (const auto& [doc, want] : cases) {
    auto jobs = Convert(doc);
    ASSERT_FALSE(jobs) << doc;
    EXPECT_EQ(jobs.error().message(), want);
  }
}

// The good cases show the pieces summed as written, a fractional hour accepted, and the sign
// applying to the whole text.
TEST(PbsList, ClockDuration) {
  const std::pair<std::string, Duration> good[] = {
      {"01:30:00", 90 * kMinute},
      {"48:00:00", 48 * kHour},
      {"100:00:00", 100 * kHour},
      {"1234:05:59", 1234 * kHour + 5 * kMinute + 59 * kSecond},
      {"00:00:00", 0},
      {"0:90:90", 91 * kMinute + 30 * kSecond},  // pieces add up as they stand
      {"1.5:00:00", 90 * kMinute},
      {"-1:30:00", -90 * kMinute},  // a sign applies to the whole text
  };
  for (const auto& [text, want] : good) {
    auto d = clockDuration(text);
    ASSERT_TRUE(d) << text << ": " << d.error().message();
    EXPECT_EQ(*d, want) << text;
  }
  // Lengths count colon-separated pieces, not characters. The other failures come from the
  // duration parser itself, quoting the rebuilt "XhYmZs" text, including an hour count too large
  // to hold.
  const std::pair<std::string, std::string> bad[] = {
      {"30:00", "wrong string length"},
      {"1:02:03:04", "wrong string length"},
      {"", "wrong string length"},
      {"::", "parse duration: time: invalid duration \"hms\""},
      {"1:-5:00", "parse duration: time: unknown unit \"h-\" in duration \"1h-5m00s\""},
      {" 1:00:00", "parse duration: time: invalid duration \" 1h00m00s\""},
      {"1m:00:00", "parse duration: time: unknown unit \"mh\" in duration \"1mh00m00s\""},
      {"9999999999:00:00", "parse duration: time: invalid duration \"9999999999h00m00s\""},
  };
  for (const auto& [text, want] : bad) {
    auto d = clockDuration(text);
    ASSERT_FALSE(d) << text;
    EXPECT_EQ(d.error().message(), want) << text;
  }
}

// Repeated hosts are kept, a bare host without "/" counts, and empty pieces are dropped.
TEST(PbsList, ParseNodeList) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"node1/0*8+node2/0*8", {"node1", "node2"}},
      {"node1/0+node1/1", {"node1", "node1"}},
      {"node4/1*2", {"node4"}},
      {"node7", {"node7"}},
      {"", {}},
      {"a/0++/1+b/2", {"a", "b"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseNodeList(text), want) << text;
}

// Only text with exactly one colon gives a path: a terminal path or a path containing colons
// yields "".
TEST(PbsList, FilePath) {
  const std::pair<std::string, std::string> cases[] = {
      {"host1:/home/u/job.o123", "/home/u/job.o123"},
      {"login2:/scratch/bob/logs/", "/scratch/bob/logs/"},
      {"/dev/pts/3", ""},
      {"login2:/scratch/run A:08:15/x.o1", ""},
      {"", ""},
      {"host:", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(filePath(text), want) << text;
}

// Three spellings of the same day, space-padded, unpadded and zero-padded, give one instant in UTC
// even though their weekdays differ.
TEST(PbsList, CreationTimeIsLocalTime) {
  {
    ScopedTZ tz("UTC");
    for (const char* text :
         {"Fri Jan  5 09:03:00 2024", "Fri Jan 5 09:03:00 2024", "Thu Jan 05 09:03:00 2024"}) {
      auto t = parseCreationTime(text);
      ASSERT_TRUE(t) << text << ": " << t.error().message();
      EXPECT_EQ(t->unix, 1704445380) << text;  // 2024-01-05T09:03:00Z
      EXPECT_EQ(t->offset, 0) << text;
    }
  }
  // In a zone with daylight saving, a winter and a summer time get different offsets, showing that
  // mktime chooses daylight saving itself.
  ScopedTZ tz("Europe/Berlin");
  auto winter = parseCreationTime("Fri Jan  5 09:03:00 2024");
  ASSERT_TRUE(winter) << winter.error().message();
  EXPECT_EQ(winter->unix, 1704445380 - 3600);
  EXPECT_EQ(winter->offset, 3600);
  auto summer = parseCreationTime("Thu Jul  4 12:00:00 2024");
  ASSERT_TRUE(summer) << summer.error().message();
  EXPECT_EQ(summer->unix, 1720094400 - 7200);  // 2024-07-04T12:00:00Z less two hours
  EXPECT_EQ(summer->offset, 7200);
}

// Each text breaks one rule, and the expected message is the first field that fails, with the full
// text and layout quoted in front.
TEST(PbsList, CreationTimeFailures) {
  const std::pair<std::string, std::string> cases[] = {
      {"Thu Feb 30 09:03:00 2024", "day out of range"},
      {"Thu Jan  5 24:00:00 2024", "hour out of range"},
      {"Thu Jan  5 09:03 2024", "cannot parse the second"},
      {"Thu Jan  5 09:03:00 24", "cannot parse the year"},
      {"Thu Jan  5 09:03:00 2024\n", "extra text \"\n\""},
      {"Thu Foo  5 09:03:00 2024", "cannot parse the month"},
      {"Thu Jan   5 09:03:00 2024", "cannot parse the day"},
  };
  for (const auto& [text, want] : cases) {
    auto t = parseCreationTime(text);
    ASSERT_FALSE(t) << text;
    EXPECT_EQ(t.error().message(),
              "parsing time \"" + text + "\" as \"Mon Jan _2 15:04:05 2006\": " + want);
  }
}

// qstat on PATH: a fake that records its arguments and prints a fixture.
class PbsListJobs : public ::testing::Test {
 protected:
  // The fake appends its arguments as one line to qstat.args, prints the fixture and exits with
  // the given status, so a test can check both the command line and how each exit status is
  // handled.
  void Qstat(const std::string& fixture, int status = 0) {
    tools_.Add("qstat", "echo \"$*\" >> \"$FAKE_DIR/qstat.args\"\ncat '" + FixturePath(fixture) +
                            "'\nexit " + std::to_string(status));
  }
  FakeTools tools_;
  ScopedTZ tz_{"UTC"};
};

// Both values of the all flag must run qstat with identical arguments and give identical jobs; the
// args file then holds two equal lines.
TEST_F(PbsListJobs, AllUsersAlwaysAndTheSameCommand) {
  Qstat("running-and-queued.json");
  auto mine = PBS().ListJobs(false);
  ASSERT_TRUE(mine) << mine.error().message();
  auto all = PBS().ListJobs(true);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(JobTexts(*mine), JobTexts(*all));
  ASSERT_EQ(mine->size(), 3u);
  EXPECT_EQ(JobText((*mine)[2]), kAlignBatch);
  EXPECT_EQ(tools_.Read("qstat.args"), "-f -F json\n-f -F json\n");
}

// A document with no jobs is a success with an empty list, not an error.
TEST_F(PbsListJobs, EmptyDocumentGivesNoJobs) {
  Qstat("empty.json");
  auto jobs = PBS().ListJobs(false);
  ASSERT_TRUE(jobs) << jobs.error().message();
  EXPECT_TRUE(jobs->empty());
}

// The cases cover empty output, a failing qstat whatever it printed, standard error text appended
// to a valid document, and a conversion error, each with its full chain of prefixes.
TEST_F(PbsListJobs, Failures) {
  struct Case {
    std::string script;
    std::string want;
  };
  const Case cases[] = {
      {"exit 0",
       "query list: unmarshal JSON: parse error at line 1, column 1: syntax error "
       "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      // A failing qstat is reported as such, whatever it printed.
      {"cat '" + FixturePath("qstat-unknown-job.stderr") + "' >&2; exit 153",
       "query list: exectute command: exit status 153"},
      {"cat '" + FixturePath("running-and-queued.json") + "'; exit 1",
       "query list: exectute command: exit status 1"},
      // What qstat says on standard error is part of the document.
      {"cat '" + FixturePath("empty.json") + "'; echo 'qstat: warning' >&2",
       "query list: unmarshal JSON: parse error at line 5, column 2: syntax error while parsing "
       "value - invalid literal; last read: '\"pbs01\"<U+000A>}q'; expected end of input"},
      {"echo '{\"Jobs\":{\"1.s\":{\"Resource_List\":{\"walltime\":\"30:00\"}}}}'",
       "convert to job list: parsing RequestedWalltime: wrong string length"},
  };
  for (const auto& c : cases) {
    // Adding qstat again replaces the previous fake, so every case runs against its own script.
    tools_.Add("qstat", c.script);
    auto jobs = PBS().ListJobs(true);
    ASSERT_FALSE(jobs) << c.script;
    EXPECT_EQ(jobs.error().message(), c.want) << c.script;
  }
}

// With qstat not found on PATH, the start failure is reported under "exectute command" just like a
// non-zero exit.
TEST_F(PbsListJobs, QstatMissing) {
  tools_.Only();
  auto jobs = PBS().ListJobs(true);
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error().message(),
            "query list: exectute command: exec: \"qstat\": executable file not found in $PATH");
}

// A document far larger than a pipe holds, failing early: qstat is not left
// blocked on a full pipe, and its exit status still decides the message.
TEST_F(PbsListJobs, EarlyDecodeFailureStillWaitsForQstat) {
  // The document fails at its first byte, an array where an object is needed, while about 2 MB
  // more is still to come; the drain in query lets qstat finish. With exit 0 the decode error is
  // reported, with exit 3 the exit status wins.
  tools_.Add("qstat", "echo '[1,'; head -c 2000000 /dev/zero | tr '\\0' ' '; exit 0");
  auto jobs = PBS().ListJobs(true);
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error().message(),
            "query list: unmarshal JSON: cannot unmarshal array into the document of type object");
  tools_.Add("qstat", "echo '[1,'; head -c 2000000 /dev/zero | tr '\\0' ' '; exit 3");
  jobs = PBS().ListJobs(true);
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error().message(), "query list: exectute command: exit status 3");
}

// The lookup finds a job by its exact name, a trailing blank finds nothing without error, and a
// qstat failure reaches the caller under "list jobs".
TEST_F(PbsListJobs, FindJobLooksAtEveryUser) {
  Qstat("running-and-queued.json");
  auto bob = PBS().FindJob("align_batch");
  ASSERT_TRUE(bob) << bob.error().message();
  ASSERT_TRUE(bob->has_value());
  EXPECT_EQ(JobText(**bob), kAlignBatch);
  auto none = PBS().FindJob("align_batch ");
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(none->has_value());
  tools_.Add("qstat", "exit 2");
  auto failed = PBS().FindJob("align_batch");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "list jobs: query list: exectute command: exit status 2");
}

}  // namespace
}  // namespace varlo::pbs
