/*
 * Tests target building, its JSON, and the /targets handler. The handler tests run
 * PrometheusTargetsHandler against a fake batch system and a RecordingWriter that keeps headers,
 * status and body in memory. A fake hostname script on PATH records each run, so the test can
 * count how often the rewrite is detected per request. Log output is captured from stdout and
 * compared with its time member removed, since that value changes from run to run.
 */
#include "varlo/targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/fake_tools.h"
#include "varlo/testing/fake_batch_system.h"

namespace varlo {
namespace {

Job MakeJob(std::string name, std::vector<std::string> nodes) {
  Job j;
  j.Name = std::move(name);
  j.Nodes = std::move(nodes);
  return j;
}

// Two groups both labelled run1 show that jobs are not merged by name. The waiting job between
// them gives no group.
TEST(JobListToTargets, OneGroupPerJobWithNodes) {
  std::vector<Job> jobs = {MakeJob("run1", {"node07", "node08"}), MakeJob("waiting", {}),
                           MakeJob("run1", {"node09"})};
  auto targets = jobListToTargets(jobs, NodeRewrite::kNone);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].Labels, (std::map<std::string, std::string>{{"varlo_job", "run1"}}));
  EXPECT_EQ(targets[0].Targets, (std::vector<std::string>{"node07:9100", "node08:9100"}));
  EXPECT_EQ(targets[1].Targets, (std::vector<std::string>{"node09:9100"}));
  EXPECT_EQ(TargetsJson(targets),
            "[{\"labels\":{\"varlo_job\":\"run1\"},\"targets\":[\"node07:9100\",\"node08:9100\"]},"
            "{\"labels\":{\"varlo_job\":\"run1\"},\"targets\":[\"node09:9100\"]}]\n");
}

TEST(JobListToTargets, RewrittenNodeNames) {
  std::vector<Job> jobs = {MakeJob("run1", {"node07", "node08"})};
  EXPECT_EQ(TargetsJson(jobListToTargets(jobs, NodeRewrite::kOpa)),
            "[{\"labels\":{\"varlo_job\":\"run1\"},\"targets\":[\"node07opa:9100\","
            "\"node08opa:9100\"]}]\n");
  EXPECT_EQ(TargetsJson(jobListToTargets(jobs, NodeRewrite::kDashOpa)),
            "[{\"labels\":{\"varlo_job\":\"run1\"},\"targets\":[\"node07-opa:9100\","
            "\"node08-opa:9100\"]}]\n");
}

TEST(JobListToTargets, EmptyAndEscaped) {
  EXPECT_EQ(TargetsJson(jobListToTargets({}, NodeRewrite::kNone)), "[]\n");
  EXPECT_EQ(TargetsJson(jobListToTargets({MakeJob("w", {})}, NodeRewrite::kNone)), "[]\n");
  EXPECT_EQ(TargetsJson(jobListToTargets({MakeJob("a<b>&\"c\"\n", {"n1"})}, NodeRewrite::kNone)),
            "[{\"labels\":{\"varlo_job\":\"a\\u003cb\\u003e\\u0026\\\"c\\\"\\n\"},"
            "\"targets\":[\"n1:9100\"]}]\n");
}

// Records what the handler does instead of sending it. With fail_writes set, Write reports a
// broken pipe as a departed client would, and writes counts the calls either way.
class RecordingWriter : public ResponseWriter {
 public:
  std::vector<std::pair<std::string, std::string>> headers;
  int status = 0;
  std::string body;
  int writes = 0;
  bool fail_writes = false;

  void SetHeader(const std::string& name, const std::string& value) override {
    headers.emplace_back(name, value);
  }
  void WriteHeader(int s) override { status = s; }
  platform::Status Write(std::string_view b) override {
    ++writes;
    if (fail_writes) return platform::Fail("write tcp: broken pipe");
    body += b;
    return {};
  }
};

// The log line without its "time" member.
std::string WithoutTime(std::string line) {
  // The searched text ,"time":" is 9 characters long. The erase runs from its comma through the
  // closing quote of the value, and a line without the member is returned unchanged.
  size_t at = line.find(",\"time\":\"");
  if (at == std::string::npos) return line;
  size_t end = line.find('"', at + 9);
  return line.erase(at, end + 1 - at);
}

// "hostname" first on PATH answers as a machine that rewrites nothing, and
// counts its runs.
class TargetsHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each run appends one line to the runs file in the tool directory before answering.
    tools_.Write("hostname", "#!/bin/sh\necho x >>'" + tools_.dir() +
                                 "/runs'\nif [ \"$1\" = -d ]; then echo example.org; else echo "
                                 "login1; fi\n");
  }
  int HostnameRuns() {
    const std::string runs = tools_.Read("runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }
  platform::testing::FakeTools tools_;
};

TEST_F(TargetsHandlerTest, AnswersTheCurrentUsersJobs) {
  varlo::testing::FakeBatchSystem driver;
  driver.jobs = {MakeJob("run1", {"node07", "node08", "node09"}), MakeJob("pending", {})};
  RecordingWriter w;
  PrometheusTargetsHandler(driver)(w);
  // The fake records each ListJobs argument, so this checks exactly one call per request, made
  // with false.
  EXPECT_EQ(driver.list_calls, std::vector<bool>{false});
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(
      w.headers,
      (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
  EXPECT_EQ(w.body,
            "[{\"labels\":{\"varlo_job\":\"run1\"},\"targets\":[\"node07:9100\",\"node08:9100\","
            "\"node09:9100\"]}]\n");
  // Both questions of the rewrite decision, once for all three nodes.
  EXPECT_EQ(HostnameRuns(), 2);
}

TEST_F(TargetsHandlerTest, NoJobs) {
  varlo::testing::FakeBatchSystem driver;
  RecordingWriter w;
  PrometheusTargetsHandler(driver)(w);
  // A fake driver with no jobs set answers an empty list, which gives 200 with an empty JSON array
  // rather than an error.
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "[]\n");
}

TEST_F(TargetsHandlerTest, FailedQueryAnswers500WithoutBody) {
  varlo::testing::FakeBatchSystem driver;
  driver.list_error = platform::Error("exit status 1");
  RecordingWriter w;
  ::testing::internal::CaptureStdout();
  PrometheusTargetsHandler(driver)(w);
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(w.status, 500);
  // No Write call and no headers: the 500 goes out through WriteHeader alone, so Content-Type is
  // never set on failure.
  EXPECT_EQ(w.writes, 0);
  EXPECT_TRUE(w.headers.empty());
  EXPECT_EQ(WithoutTime(log),
            "{\"level\":\"error\",\"error\":\"exit status 1\",\"message\":\"query job list\"}\n");
}

TEST_F(TargetsHandlerTest, ClientGoneIsLogged) {
  varlo::testing::FakeBatchSystem driver;
  driver.jobs = {MakeJob("run1", {"node07"})};
  RecordingWriter w;
  w.fail_writes = true;
  ::testing::internal::CaptureStdout();
  PrometheusTargetsHandler(driver)(w);
  std::string log = ::testing::internal::GetCapturedStdout();
  // The status is already 200 when Write fails. The failure is only logged and is not turned into
  // another status.
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(WithoutTime(log),
            "{\"level\":\"error\",\"error\":\"write tcp: broken pipe\",\"message\":\"encode "
            "targets\"}\n");
}

}  // namespace
}  // namespace varlo
