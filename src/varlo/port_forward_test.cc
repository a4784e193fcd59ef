/*
 * Tests the remote job lookup and the port forward without a real remote host. The parser tests
 * feed parseRemoteJobList canned output. They check where the marker cuts, the errors for
 * markerless or spoiled output, and the diagnostic text written to standard error. RemoteTest
 * writes a shell script named ssh that logs each call and replays a saved output only when its
 * first argument is -tt. That way the lookup receives the job list, while the forward call just
 * ends with the chosen status.
 */
#include "varlo/port_forward.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/testing/fake_tools.h"

namespace varlo {
namespace {

// Two jobs share the name job1, so a lookup by that name must return the first one (ID 11, on
// node07 and node08). The second job has no nodes.
constexpr char kTwoJobs[] =
    "[{\"Name\":\"job1\",\"ID\":\"11\",\"Queue\":\"q\",\"State\":\"R\",\"ExitCode\":0,"
    "\"CreationTime\":\"2024-01-25T21:50:01Z\",\"Nodes\":[\"node07\",\"node08\"],\"NodeNumber\":2,"
    "\"CPUNumber\":4,\"CPUTime\":0,\"Walltime\":3600000000000,\"RequestedWalltime\":0,"
    "\"OutputFile\":\"o\",\"ErrorFile\":\"e\",\"WorkingDirectory\":\"/w\"},"
    "{\"Name\":\"job1\",\"ID\":\"12\",\"Queue\":\"q\",\"State\":\"PD\",\"ExitCode\":0,"
    "\"CreationTime\":\"2024-01-25T21:50:02Z\",\"Nodes\":[],\"NodeNumber\":0,"
    "\"CPUNumber\":1,\"CPUTime\":0,\"Walltime\":0,\"RequestedWalltime\":0,"
    "\"OutputFile\":\"\",\"ErrorFile\":\"\",\"WorkingDirectory\":\"\"}]";

// The diagnostic line without its date and time.
std::string DiagMessage(const std::string& line) {
  // "YYYY/MM/DD HH:MM:SS " is 20 bytes.
  return line.size() >= 20 ? line.substr(20) : line;
}

TEST(ParseRemoteJobList, TextAfterTheFirstMarker) {
  auto jobs = parseRemoteJobList(std::string("Welcome to login1\r\nvarlo\r\n") + kTwoJobs + "\r\n");
  ASSERT_TRUE(jobs) << jobs.error().message();
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_EQ((*jobs)[0].ID, "11");
  EXPECT_EQ((*jobs)[0].Nodes, (std::vector<std::string>{"node07", "node08"}));
  EXPECT_EQ((*jobs)[1].ID, "12");
}

TEST(ParseRemoteJobList, NoMarker) {
  testing::internal::CaptureStderr();
  auto jobs = parseRemoteJobList("bash: line 1: echo: write error\r\n");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error().message(), "wrong output length: 1");
  EXPECT_EQ(DiagMessage(err), "data: [bash: line 1: echo: write error\r\n]\n");
}

TEST(ParseRemoteJobList, EmptyOutputHasNoMarker) {
  testing::internal::CaptureStderr();
  auto jobs = parseRemoteJobList("");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error().message(), "wrong output length: 1");
  EXPECT_EQ(DiagMessage(err), "data: []\n");
}

TEST(ParseRemoteJobList, MarkerInBannerSpoilsTheList) {
  // The banner's own "varlo" is the first match, so the JSON parser starts at " for jobs" and
  // fails on the letters after the space, as the expected message shows.
  auto jobs =
      parseRemoteJobList(std::string("Use varlo for jobs\r\nvarlo\r\n") + kTwoJobs + "\r\n");
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error().message(),
            "unmarshal JSON output: parse error at line 1, column 3: syntax error while parsing "
            "value - invalid literal; last read: ' fo'");
}

TEST(ParseRemoteJobList, EmptyListAndNull) {
  // An empty JSON array and JSON null both decode to an empty job list, with trailing line endings
  // allowed after the value.
  for (const char* out : {"varlo\r\n[]\r\n", "varlo\nnull\n"}) {
    auto jobs = parseRemoteJobList(out);
    ASSERT_TRUE(jobs) << out;
    EXPECT_TRUE(jobs->empty());
  }
}

// A fake ssh first on PATH that records its arguments, one per line, and
// answers with a chosen output and status.
class RemoteTest : public testing::Test {
 protected:
  // Every call appends its arguments to "calls", then a line "--".
  void FakeSsh(const std::string& output, int status) {
    tools_.Write("output", output);
    // The single quotes keep the directory path one shell word. Each argument is printed on its
    // own line, so an argument containing spaces, such as the remote command, stays whole in
    // calls.
    tools_.Write("ssh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >>'" +
                            tools_.dir() + "/calls'\necho -- >>'" + tools_.dir() +
                            "/calls'\ncase \"$1\" in -tt) cat '" + tools_.dir() +
                            "/output';; esac\nexit " + std::to_string(status) + "\n");
  }
  std::string Calls() { return tools_.Read("calls"); }
  platform::testing::FakeTools tools_;
};

TEST_F(RemoteTest, FindJobOnRemoteTakesTheFirstOfTheName) {
  FakeSsh(std::string("varlo\r\n") + kTwoJobs + "\r\n", 0);
  auto job = findJobOnRemote("login1", "job1");
  ASSERT_TRUE(job) << job.error().message();
  EXPECT_EQ(job->ID, "11");
  // The remote command reaches ssh as one argument; splitting it into words is left to the remote
  // side.
  EXPECT_EQ(Calls(), "-tt\n-q\nlogin1\n$SHELL -l -c 'echo varlo; varlo list --json'\n--\n");
}

TEST_F(RemoteTest, FindJobOnRemoteFailures) {
  FakeSsh(std::string("varlo\r\n") + kTwoJobs, 0);
  auto job = findJobOnRemote("login1", "Job1");
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().message(), "job not found");

  // With exit status 255 and empty output, the failure from waiting on ssh is returned before any
  // parsing. The error therefore names the exit status, not the missing marker.
  FakeSsh("", 255);
  job = findJobOnRemote("login1", "job1");
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().message(), "execute on remote: exit status 255");
}

TEST_F(RemoteTest, PortForwardToTheChosenNode) {
  FakeSsh(std::string("varlo\r\n") + kTwoJobs + "\r\n", 0);
  testing::internal::CaptureStderr();
  auto st = PortForward("login1", "job1", 8888, 1);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st) << st.error().message();
  // With the timestamp stripped, this is the line PortForward writes before the forward starts;
  // index 1 selects node08.
  EXPECT_EQ(DiagMessage(err), "Forwarding port 8888 to node08:8888\n");
  EXPECT_EQ(Calls(),
            "-tt\n-q\nlogin1\n$SHELL -l -c 'echo varlo; varlo list --json'\n--\n"
            "-N\n-q\n-L 8888:node08:8888\nlogin1\n--\n");
}

TEST_F(RemoteTest, PortForwardFailures) {
  FakeSsh(std::string("varlo\r\n") + kTwoJobs + "\r\n", 0);
  // The values -1 and 2 lie just outside job1's two-node list, whose valid indexes are 0 and 1.
  for (int64_t index : {-1, 2}) {
    auto st = PortForward("login1", "job1", 8888, index);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "node ID is outside the node list range") << index;
  }
  auto st = PortForward("login1", "nope", 8888, 0);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "list nodes on remote: job not found");

  // The lookup succeeds (-tt prints the list), the forward itself fails.
  FakeSsh(std::string("varlo\r\n") + kTwoJobs + "\r\n", 0);
  // This replacement script records no calls and exits with 255 for every call whose first
  // argument is not -tt, which is the forward.
  tools_.Write("ssh", "#!/bin/sh\ncase \"$1\" in -tt) cat '" + tools_.dir() +
                          "/output';; *) exit 255;; esac\n");
  testing::internal::CaptureStderr();
  st = PortForward("login1", "job1", 8888, 0);
  // The forward's diagnostic line is captured and dropped; only the returned error is checked.
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "execute ssh with port-forward: exit status 255");
}

}  // namespace
}  // namespace varlo
