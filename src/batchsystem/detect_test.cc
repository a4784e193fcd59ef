/*
 * Checks DetectBatchSystem against fake tools: qstat wins over squeue once both exist, and a qstat
 * without execute permission counts as absent.
 */
#include "batchsystem/detect.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/fake_tools.h"

namespace varlo::batchsystem {
namespace {

class DetectTest : public testing::Test {
 protected:
  void SetUp() override { tools_.Only(); }
  // Each fake is a bare shell script; mode 0644 leaves it not executable.
  void Tool(const std::string& name, bool executable = true) {
    tools_.Write(name, "#!/bin/sh\n", executable ? 0755 : 0644);
  }
  platform::testing::FakeTools tools_;
};

TEST_F(DetectTest, PbsWinsOverSlurm) {
  EXPECT_EQ(DetectBatchSystem(), "unsupported");
  Tool("squeue");
  EXPECT_EQ(DetectBatchSystem(), "slurm");
  Tool("qstat");
  EXPECT_EQ(DetectBatchSystem(), "pbs");
}

TEST_F(DetectTest, NonExecutableDoesNotCount) {
  Tool("qstat", false);
  EXPECT_EQ(DetectBatchSystem(), "unsupported");
}

}  // namespace
}  // namespace varlo::batchsystem
