/*
 * Tests job cancellation on PBS in two ways: the pure mapping from a job's state to a command
 * line, and PBS().Cancel run end to end against fake qstat, qsig and qdel scripts set up through
 * FakeTools. The fake qstat prints a fixed JSON listing. The fake qsig and qdel append their
 * arguments to a "calls" file, and tools_.Read reads it back to show which commands ran and in
 * what order. Stderr is captured to check the diagnostic line logged for each job.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batchsystem/pbs/internal.h"
#include "batchsystem/pbs/pbs.h"
#include "batchsystem/pbs/testing.h"

namespace varlo::pbs {
namespace {

using testing::FakeTools;

// Only the exact state "R" is signalled with SIGTERM. Lowercase "r", "R" with a trailing space,
// the empty state and every other state get "qdel -x" instead.
TEST(PbsCancel, CommandByState) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"R", {"qsig", "-s", "SIGTERM", "7.s"}},
      {"Q", {"qdel", "-x", "7.s"}},
      {"H", {"qdel", "-x", "7.s"}},
      {"E", {"qdel", "-x", "7.s"}},
      {"r", {"qdel", "-x", "7.s"}},
      {"R ", {"qdel", "-x", "7.s"}},
      {"", {"qdel", "-x", "7.s"}},
  };
  for (const auto& [state, want] : cases) {
    Job job;
    job.ID = "7.s";
    job.State = state;
    EXPECT_EQ(cancelCommand(job), want) << state;
  }
}

// Fake qstat listing two jobs named "twin" (one running, one queued) and one
// named "solo"; qsig and qdel record their arguments.
class PbsCancelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two "twin" jobs are listed with "solo" between them, so the order of the calls shows
    // that Cancel follows the listing and skips non-matching names.
    tools_.Add("qstat", R"(echo '{"Jobs":{
      "1.s":{"Job_Name":"twin","job_state":"R"},
      "2.s":{"Job_Name":"solo","job_state":"Q"},
      "3.s":{"Job_Name":"twin","job_state":"Q"}}}')");
    tools_.Add("qsig", "echo \"qsig $*\" >> \"$FAKE_DIR/calls\"");
    tools_.Add("qdel", "echo \"qdel $*\" >> \"$FAKE_DIR/calls\"");
  }
  FakeTools tools_;
};

// 1.s is running and gets qsig, while 3.s is queued and gets qdel. Each cancelled job adds one
// timestamped line to stderr.
TEST_F(PbsCancelRun, EveryJobOfTheNameInListingOrder) {
  ::testing::internal::CaptureStderr();
  auto st = PBS().Cancel("twin");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(tools_.Read("calls"), "qsig -s SIGTERM 1.s\nqdel -x 3.s\n");
  // Two plain diagnostic lines: "YYYY/MM/DD HH:MM:SS cancelled twin (ID)".
  EXPECT_THAT(
      err,
      ::testing::MatchesRegex(
          "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} cancelled twin \\(1\\.s\\)\n"
          "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} cancelled twin \\(3\\.s\\)\n"));
}

// Names must match exactly, so the prefix "tw" finds nothing. No command runs and the calls file
// is never created.
TEST_F(PbsCancelRun, UnknownName) {
  auto st = PBS().Cancel("tw");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "job not found");
  EXPECT_FALSE(tools_.Exists("calls"));
}

// qsig records its call for 1.s and then fails. Cancel returns that exit status, never reaches
// qdel for 3.s, and logs no "cancelled" line.
TEST_F(PbsCancelRun, FirstRefusalStops) {
  tools_.Add("qsig", "echo \"qsig $*\" >> \"$FAKE_DIR/calls\"; exit 168");
  ::testing::internal::CaptureStderr();
  auto st = PBS().Cancel("twin");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "execute qsig: exit status 168");
  EXPECT_EQ(tools_.Read("calls"), "qsig -s SIGTERM 1.s\n");
  EXPECT_EQ(err, "");

  tools_.Add("qdel", "exit 153");
  st = PBS().Cancel("solo");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "execute qsig: exit status 153");
}

// The error carries the prefix added by each layer, from listing the jobs down to the decoder.
TEST_F(PbsCancelRun, ListingFails) {
  tools_.Add("qstat", "echo nonsense");
  auto st = PBS().Cancel("twin");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("list jobs: query list: unmarshal JSON: "))
      << st.error().message();
}

}  // namespace
}  // namespace varlo::pbs
