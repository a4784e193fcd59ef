/*
 * Tests the submission side of the PBS driver. Name extraction from "#PBS -N" lines is checked
 * case by case, along with the fixed JobData and NestVariables results. The PbsSubmitRun fixture
 * places a fake qstat and a fake qsub on PATH, so Submit runs end to end without a PBS server.
 */
#include <string>

#include <gtest/gtest.h>

#include "batchsystem/pbs/internal.h"
#include "batchsystem/pbs/pbs.h"
#include "batchsystem/pbs/testing.h"

namespace varlo::pbs {
namespace {

using testing::FakeTools;
using testing::FixturePath;

// The cases show the directive needing exactly three words split by any whitespace, Unicode spaces
// included, or "-N=name". The first line that fits wins, and case-sensitive matching rejects
// "#pbs", "-n" and "--N".
TEST(PbsSubmit, JobNameFromJobData) {
  const std::pair<std::string, std::string> cases[] = {
      {"#!/bin/bash\n#PBS -N test\necho hi\n", "test"},
      {"#PBS -N=name\n", "name"},
      {"#PBS\t-N   spaced\r\n", "spaced"},
      {"  #PBS -N indented", "indented"},
      {"#PBS -N=a=\n", "a"},
      {"#PBS\xc2\xa0-N\xe3\x80\x80wide\n", "wide"},  // NO-BREAK SPACE, IDEOGRAPHIC SPACE
      {"#PBS -N caf\xc3\xa9\n", "caf\xc3\xa9"},      // a name in UTF-8 stays whole
      {"#PBS -N a b\n#PBS -N second\n", "second"},   // four words do not count
      {"#PBS -N\n#PBS -l walltime=1:00:00\necho\n#PBS -N late\n", "late"},
      {"#PBS -N first\n#PBS -N second\n", "first"},
      {"#SBATCH -J test\n#SBATCH --job-name=test\n", ""},
      {"#pbs -N lower\n#PBS -n lower\n#PBS --N x\n", ""},
      {"#PBS -Nname\n", ""},
      {"", ""},
  };
  for (const auto& [script, want] : cases) EXPECT_EQ(jobNameFromJobData(script), want) << script;
}

TEST(PbsSubmit, JobDataIsNotImplemented) {
  batchsystem::Job request;
  request.Name = "x";
  request.Nodes = 1;
  auto script = PBS().JobData(request);
  ASSERT_FALSE(script);
  EXPECT_EQ(script.error().message(), "not implemented");
}

// An array index is placed in the environment to show that NestVariables ignores it and still
// returns empty values.
TEST(PbsSubmit, NestVariablesAreEmpty) {
  setenv("PBS_ARRAY_INDEX", "3", 1);
  const nest::Variables v = PBS().NestVariables();
  unsetenv("PBS_ARRAY_INDEX");
  EXPECT_EQ(v.ConfigFilename, "");
  EXPECT_EQ(v.TaskID, 0);
  EXPECT_EQ(v.TotalTaskNumber, 0);
}

class PbsSubmitRun : public ::testing::Test {
 protected:
  // The fake qstat lists the shared fixture for the name check; the fake qsub saves its stdin and
  // argument count and prints a job ID.
  void SetUp() override {
    tools_.Add("qstat", "cat '" + FixturePath("running-and-queued.json") + "'");
    tools_.Add("qsub",
               "cat > \"$FAKE_DIR/qsub.stdin\"\necho \"$#\" > \"$FAKE_DIR/qsub.argc\"\n"
               "echo 4860.pbs01");
  }
  FakeTools tools_;
};

// The script must reach qsub unchanged on standard input, with no command-line arguments.
TEST_F(PbsSubmitRun, FeedsTheScriptToQsub) {
  const std::string script = "#!/bin/bash\n#PBS -N fresh\n#PBS -l walltime=01:00:00\nhostname\n";
  auto st = PBS().Submit(script);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(tools_.Read("qsub.stdin"), script);
  EXPECT_EQ(tools_.Read("qsub.argc"), "0\n");
}

// Both refusals happen before qsub starts, which the missing qsub.stdin file confirms.
TEST_F(PbsSubmitRun, RefusesWithoutRunningQsub) {
  const std::pair<std::string, std::string> cases[] = {
      {"#SBATCH -J x\nhostname\n", "job has no name"},
      // align_batch is bob's job: names are unique across users.
      {"#PBS -N align_batch\n", "job with this name already exists"},
  };
  for (const auto& [script, want] : cases) {
    auto st = PBS().Submit(script);
    ASSERT_FALSE(st) << script;
    EXPECT_EQ(st.error().message(), want);
  }
  EXPECT_FALSE(tools_.Exists("qsub.stdin"));
}

// Only the exit status of qsub appears in the error, not what it printed on standard error. A
// failing qstat stops Submit at the name check, before qsub runs.
TEST_F(PbsSubmitRun, Failures) {
  tools_.Add("qsub", "cat > /dev/null; echo 'qsub: illegal -N value' >&2; exit 2");
  auto st = PBS().Submit("#PBS -N fresh\n");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "execute qsub: exit status 2");
  tools_.Add("qstat", "exit 1");
  st = PBS().Submit("#PBS -N fresh\n");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "find job: list jobs: query list: exectute command: exit status 1");
}

}  // namespace
}  // namespace varlo::pbs
