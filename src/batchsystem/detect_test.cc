#include "batchsystem/detect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace varlo::batchsystem {
namespace {

namespace fs = std::filesystem;

class DetectTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("varlo-detect-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    const char* p = getenv("PATH");
    old_path_ = p ? p : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  void Tool(const std::string& name, bool executable = true) {
    std::ofstream(dir_ / name) << "#!/bin/sh\n";
    chmod((dir_ / name).c_str(), executable ? 0755 : 0644);
  }
  fs::path dir_;
  std::string old_path_;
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
