/*
 * Tests how a task number is derived from Slurm's per-task environment: SLURM_LOCALID plus
 * SLURM_NODEID times SLURM_NTASKS_PER_NODE, with SLURM_NTASKS as the total. SlurmNestTest clears
 * the four variables before each test and puts back their old values afterwards, so a test sees
 * only what it sets. Failures show up as error messages from the getters and as 0 from
 * NestVariables.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include "batchsystem/slurm/internal.h"
#include "batchsystem/slurm/slurm.h"

namespace varlo::slurm {
namespace {

// The variables every test may touch, and so the ones saved and restored around each test.
const char* const kVars[] = {"SLURM_NODEID", "SLURM_NTASKS_PER_NODE", "SLURM_LOCALID",
                             "SLURM_NTASKS"};

// Gives each test a task environment of its own and puts the old one back.
class SlurmNestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) {
      // Only variables that were set are saved, so TearDown unsets the ones that were absent
      // before.
      if (const char* old = getenv(v)) saved_[v] = old;
      unsetenv(v);
    }
  }
  void TearDown() override {
    for (const char* v : kVars) {
      if (saved_.count(v)) {
        setenv(v, saved_[v].c_str(), 1);
      } else {
        unsetenv(v);
      }
    }
  }
  void Set(std::map<std::string, std::string> env) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

TEST_F(SlurmNestTest, NumbersTasksNodeByNode) {
  Set({{"SLURM_NODEID", "1"},
       {"SLURM_NTASKS_PER_NODE", "4"},
       {"SLURM_LOCALID", "2"},
       {"SLURM_NTASKS", "8"}});
  // 2 + 1 * 4 = 6.
  EXPECT_EQ(getTaskID().value(), 6);
  EXPECT_EQ(getTotalTaskNumber().value(), 8);
  nest::Variables v = Slurm().NestVariables();
  EXPECT_EQ(v.TaskID, 6);
  EXPECT_EQ(v.TotalTaskNumber, 8);
  EXPECT_EQ(v.ConfigFilename, "");
}

TEST_F(SlurmNestTest, FirstTaskOfFirstNodeIsZero) {
  Set({{"SLURM_NODEID", "0"},
       {"SLURM_NTASKS_PER_NODE", "2"},
       {"SLURM_LOCALID", "0"},
       {"SLURM_NTASKS", "4"}});
  EXPECT_EQ(Slurm().NestVariables().TaskID, 0);
  // Set overwrites only the two names given and keeps SLURM_NTASKS_PER_NODE at 2, so the result is
  // 1 + 1 * 2 = 3.
  Set({{"SLURM_NODEID", "1"}, {"SLURM_LOCALID", "1"}});
  EXPECT_EQ(Slurm().NestVariables().TaskID, 3);
}

TEST_F(SlurmNestTest, MissingOrMalformedVariablesGiveZero) {
  // Without SLURM_NTASKS_PER_NODE (as with srun --ntasks alone) every task is 0.
  Set({{"SLURM_NODEID", "1"}, {"SLURM_LOCALID", "2"}});
  EXPECT_EQ(getTaskID().error().message(),
            "read SLURM_NTASKS_PER_NODE: strconv.Atoi: parsing \"\": invalid syntax");
  EXPECT_EQ(getTotalTaskNumber().error().message(),
            "read SLURM_NTASKS: strconv.Atoi: parsing \"\": invalid syntax");
  nest::Variables v = Slurm().NestVariables();
  EXPECT_EQ(v.TaskID, 0);
  EXPECT_EQ(v.TotalTaskNumber, 0);

  // Read in order: the first bad one is reported.
  Set({{"SLURM_NODEID", "x"}, {"SLURM_NTASKS_PER_NODE", "y"}, {"SLURM_NTASKS", "2(x3)"}});
  EXPECT_EQ(getTaskID().error().message(),
            "read SLURM_NODEID: strconv.Atoi: parsing \"x\": invalid syntax");
  EXPECT_EQ(getTotalTaskNumber().error().message(),
            "read SLURM_NTASKS: strconv.Atoi: parsing \"2(x3)\": invalid syntax");
  EXPECT_EQ(Slurm().NestVariables().TotalTaskNumber, 0);
}

}  // namespace
}  // namespace varlo::slurm
