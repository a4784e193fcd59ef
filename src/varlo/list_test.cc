/*
 * Tests SelectJobs, EncodeJobListJson, ListJobs, showTable, LatestJob and findJob. Each test sets
 * the jobs and list_error of a FakeBatchSystem and reads back the flags recorded in list_calls.
 * Output is compared byte for byte by capturing standard output around each call. MakeJob builds
 * an entry from a name, a state and a creation time in unix seconds.
 */
#include "varlo/list.h"

#include <gtest/gtest.h>

#include "varlo/testing/fake_batch_system.h"

namespace varlo {
namespace {

using testing::FakeBatchSystem;
using testing::MakeJob;

constexpr int64_t k10 = 1706176800;  // 2024-01-25T10:00:00Z
// One hour after k10, so a job created at k11 is the newer of two with the same name.
constexpr int64_t k11 = k10 + 3600;

// Renders "name/state" so a check shows which entry of a duplicated name was kept.
std::vector<std::string> Names(const std::vector<Job>& jobs) {
  std::vector<std::string> names;
  for (const auto& j : jobs) names.push_back(j.Name + "/" + j.State);
  return names;
}

TEST(SelectJobsTest, NewestPerNameThenStateFilterThenByteOrder) {
  // "run" appears twice and the R job at k11 must win. b/B and a10/a9 test byte order: uppercase
  // sorts before lowercase, and '1' before '9' puts a10 before a9.
  std::vector<Job> jobs = {MakeJob("run", "CD", k10), MakeJob("run", "R", k11),
                           MakeJob("b", "R", k10),    MakeJob("B", "R", k10),
                           MakeJob("a10", "R", k10),  MakeJob("a9", "PD", k10)};
  EXPECT_EQ(Names(SelectJobs(jobs, "")),
            (std::vector<std::string>{"B/R", "a10/R", "a9/PD", "b/R", "run/R"}));
  // The filter comes after picking the newest: the older CD job stays hidden.
  EXPECT_EQ(Names(SelectJobs(jobs, "CD")), std::vector<std::string>{});
  EXPECT_EQ(Names(SelectJobs(jobs, "PD")), std::vector<std::string>{"a9/PD"});
  // Of equally new jobs the first in driver order stays.
  std::vector<Job> ties = {MakeJob("x", "A", k10), MakeJob("x", "B", k10)};
  EXPECT_EQ(Names(SelectJobs(ties, "")), std::vector<std::string>{"x/A"});
}

TEST(EncodeJobListJsonTest, ExactBytes) {
  // An empty list still gives a complete array and newline.
  EXPECT_EQ(*EncodeJobListJson({}), "[]\n");
  // 1706219401 with no offset encodes as 21:50:01Z. The name checks that '<', '>' and '&' are
  // escaped. Unset fields show as 0 or "", so every key is always written.
  Job j = MakeJob("a<b>&c", "R", 1706219401);
  j.ID = "42";
  j.Queue = "debug";
  j.Nodes = {"cn01", "cn02"};
  j.NodeNumber = 2;
  j.Walltime = kHour;
  j.OutputFile = "/w/a.out";
  Job pending = MakeJob("p", "PD", 0);
  // A zero Time encodes as year-one text rather than failing.
  pending.CreationTime = platform::Time{};
  EXPECT_EQ(*EncodeJobListJson({j, pending}),
            "[{\"Name\":\"a\\u003cb\\u003e\\u0026c\",\"ID\":\"42\",\"Queue\":\"debug\","
            "\"State\":\"R\",\"ExitCode\":0,\"CreationTime\":\"2024-01-25T21:50:01Z\","
            "\"Nodes\":[\"cn01\",\"cn02\"],\"NodeNumber\":2,\"CPUNumber\":0,\"CPUTime\":0,"
            "\"Walltime\":3600000000000,\"RequestedWalltime\":0,\"OutputFile\":\"/w/a.out\","
            "\"ErrorFile\":\"\",\"WorkingDirectory\":\"\"},"
            "{\"Name\":\"p\",\"ID\":\"\",\"Queue\":\"\",\"State\":\"PD\",\"ExitCode\":0,"
            "\"CreationTime\":\"0001-01-01T00:00:00Z\",\"Nodes\":[],\"NodeNumber\":0,"
            "\"CPUNumber\":0,\"CPUTime\":0,\"Walltime\":0,\"RequestedWalltime\":0,"
            "\"OutputFile\":\"\",\"ErrorFile\":\"\",\"WorkingDirectory\":\"\"}]\n");
  // 253402300800 is past year 9999, so encoding must fail.
  Job far = MakeJob("f", "R", 253402300800);  // year 10000
  EXPECT_FALSE(EncodeJobListJson({far}));
}

TEST(ListJobsTest, JsonOutputAndErrors) {
  FakeBatchSystem fake;
  ::testing::internal::CaptureStdout();
  // all=true and json=true with no jobs print "[]\n". list_calls shows that the all flag reached
  // the driver unchanged.
  ASSERT_TRUE(ListJobs(fake, true, false, true, ""));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[]\n");
  EXPECT_EQ(fake.list_calls, std::vector<bool>{true});

  fake.jobs = {MakeJob("f", "R", 253402300800)};
  ::testing::internal::CaptureStdout();
  // An encode failure prints nothing, and its message is the formatter's text under the "encode
  // list" prefix.
  auto st = ListJobs(fake, false, false, true, "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "encode list: Time.MarshalJSON: year outside of range [0,9999]");

  fake.list_error = platform::Error("exectute command: exit status 1");
  ::testing::internal::CaptureStdout();
  // A driver failure is reported before the table path runs, so nothing is printed.
  st = ListJobs(fake, false, false, false, "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(st.error().message(), "query job list: exectute command: exit status 1");
}

// Walltime is the time used, RequestedWalltime the limit, and NodeNumber the count of nodes given.
Job TableJob(std::string name, std::string id, std::string state, Duration used, Duration limit,
             std::vector<std::string> nodes) {
  Job j = MakeJob(std::move(name), std::move(state), k10);
  j.ID = std::move(id);
  j.Queue = "debug";
  j.Walltime = used;
  j.RequestedWalltime = limit;
  j.NodeNumber = static_cast<int64_t>(nodes.size());
  j.Nodes = std::move(nodes);
  return j;
}

// Captures standard output around showTable and also expects it to succeed.
std::string RenderTable(const std::vector<Job>& jobs, bool full) {
  ::testing::internal::CaptureStdout();
  auto st = showTable(jobs, full);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(st);
  return out;
}

// The Time cells (percentage cut towards zero, not capped; the bare duration
// without a limit), the pending job's Nodes cell, and both column sets.
TEST(ShowTableTest, ExactBytesWithAndWithoutFull) {
  // half: 30m of 1h gives 50%. long: 1h of 24h is 4.16%, cut to 4. over: 2h of 1h gives 200% with
  // no cap. wait: a limit of 0 gives the bare duration 0s.
  const std::vector<Job> jobs = {
      TableJob("half", "101", "R", 30 * kMinute, kHour, {"cn04"}),
      TableJob("long", "102", "R", kHour, 24 * kHour, {"cn01", "cn02"}),
      TableJob("over", "103", "R", 2 * kHour, kHour, {"cn03"}),
      TableJob("wait", "104", "PD", 0, 0, {}),
  };
  // Without full, NODES is the right-aligned count. With full, an ID column appears and the names
  // are joined by ", ", which leaves the pending job's cell blank.
  EXPECT_EQ(RenderTable(jobs, false),
            "╭──────┬────────┬───────┬──────────────────────┬───────╮\n"
            "│ NAME │ STATE  │ QUEUE │         TIME         │ NODES │\n"
            "├──────┼────────┼───────┼──────────────────────┼───────┤\n"
            "│ half │ R [0]  │ debug │ [50%] 30m0s/1h0m0s   │     1 │\n"
            "│ long │ R [0]  │ debug │ [4%] 1h0m0s/24h0m0s  │     2 │\n"
            "│ over │ R [0]  │ debug │ [200%] 2h0m0s/1h0m0s │     1 │\n"
            "│ wait │ PD [0] │ debug │ 0s                   │     0 │\n"
            "╰──────┴────────┴───────┴──────────────────────┴───────╯\n");
  EXPECT_EQ(RenderTable(jobs, true),
            "╭──────┬─────┬────────┬───────┬──────────────────────┬────────────╮\n"
            "│ NAME │ ID  │ STATE  │ QUEUE │         TIME         │   NODES    │\n"
            "├──────┼─────┼────────┼───────┼──────────────────────┼────────────┤\n"
            "│ half │ 101 │ R [0]  │ debug │ [50%] 30m0s/1h0m0s   │ cn04       │\n"
            "│ long │ 102 │ R [0]  │ debug │ [4%] 1h0m0s/24h0m0s  │ cn01, cn02 │\n"
            "│ over │ 103 │ R [0]  │ debug │ [200%] 2h0m0s/1h0m0s │ cn03       │\n"
            "│ wait │ 104 │ PD [0] │ debug │ 0s                   │            │\n"
            "╰──────┴─────┴────────┴───────┴──────────────────────┴────────────╯\n");
}

TEST(ShowTableTest, StateCellTimeFormsAndEmptyList) {
  // An empty list still prints header and borders, each column as wide as its heading.
  EXPECT_EQ(RenderTable({}, false),
            "╭──────┬───────┬───────┬──────┬───────╮\n"
            "│ NAME │ STATE │ QUEUE │ TIME │ NODES │\n"
            "├──────┼───────┼───────┼──────┼───────┤\n"
            "╰──────┴───────┴───────┴──────┴───────╯\n");
  // failed shows a fraction of a second and exit code 2 in its state cell; quick's 1'500'000 shows
  // as 1.5ms.
  Job failed =
      TableJob("f", "7", "F", 2 * kHour + 3 * kMinute + 4 * kSecond + kSecond / 2, 0, {"n1"});
  failed.ExitCode = 2;
  Job quick = TableJob("q", "8", "CD", 1'500'000, 0, {"n1"});
  EXPECT_EQ(RenderTable({failed, quick}, false),
            "╭──────┬────────┬───────┬──────────┬───────╮\n"
            "│ NAME │ STATE  │ QUEUE │   TIME   │ NODES │\n"
            "├──────┼────────┼───────┼──────────┼───────┤\n"
            "│ f    │ F [2]  │ debug │ 2h3m4.5s │     1 │\n"
            "│ q    │ CD [0] │ debug │ 1.5ms    │     1 │\n"
            "╰──────┴────────┴───────┴──────────┴───────╯\n");
}

TEST(LookupTest, LatestJobAndFindJob) {
  // With no jobs each lookup fails with its own message.
  FakeBatchSystem fake;
  EXPECT_EQ(LatestJob(fake).error().message(), "no jobs found");
  EXPECT_EQ(findJob(fake, "x").error().message(), "job not found");
  Job first = MakeJob("twin", "CD", k10);
  first.ID = "1";
  Job second = MakeJob("twin", "R", k11);
  second.ID = "2";
  // The twins check that findJob returns ID "1" although "2" is newer; "new" at k11 + 1 is newest
  // while still pending.
  fake.jobs = {first, second, MakeJob("new", "PD", k11 + 1)};
  auto latest = LatestJob(fake);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->Name, "new");  // pending, but newest
  auto found = findJob(fake, "twin");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ID, "1");  // driver order, not creation time
  EXPECT_EQ(findJob(fake, "Twin").error().message(), "job not found");
  // Every lookup asked the driver for the current user's jobs only.
  for (bool all : fake.list_calls) EXPECT_FALSE(all);
  fake.list_error = platform::Error("boom");
  // The two lookups wrap driver errors with different prefixes.
  EXPECT_EQ(LatestJob(fake).error().message(), "query job list: boom");
  EXPECT_EQ(findJob(fake, "twin").error().message(), "list jobs: boom");
}

}  // namespace
}  // namespace varlo
