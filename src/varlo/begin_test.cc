/*
 * Exercises BeginRequest and Begin against Beginfiles written into a per-process temporary
 * directory. It checks derived job names and output paths, and that dry runs print the rendered
 * script while real runs hand it to the fake driver. It also checks the wording of chained errors.
 */
#include "varlo/begin.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "varlo/testing/fake_batch_system.h"

namespace varlo {
namespace {

class BeginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the directory name keeps concurrent test binaries from sharing files.
    dir_ = std::filesystem::temp_directory_path() / ("varlo-begin-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Every call writes the same begin.toml, replacing the Beginfile written by the previous call.
  std::string Write(const std::string& text) {
    std::string path = (dir_ / "begin.toml").string();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // its path is returned.
    std::ofstream(path) << text;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(BeginTest, JobNamesAndPaths) {
  std::string bf = Write("Name = \"sim\"\nWorkingDirectory = \"/scratch/run/\"\n");
  struct Case {
    std::string config, name;
  } cases[] = {
      {"", "sim"},          {"configs/run1.toml", "sim_run1"}, {"run.1.toml", "sim_run.1"},
      {"noext", "sim_noext"}, {"dir/", "sim_dir"},            {".hidden", "sim_"},
      {"..", "sim"},
  };
  for (const auto& c : cases) {
    auto job = BeginRequest(bf, c.config);
    ASSERT_TRUE(job) << job.error().message();
    EXPECT_EQ(job->Name, c.name) << c.config;
    EXPECT_EQ(job->ConfigFilename, c.config);
    EXPECT_EQ(job->OutputFile, "/scratch/run/" + c.name + ".out");
    EXPECT_EQ(job->ErrorFile, "/scratch/run/" + c.name + ".err");
  }
  // Without WorkingDirectory the paths are bare file names, and an unset walltime formats as
  // "00:00:00".
  auto relative = BeginRequest(Write("Name = \"sim\"\n"), "");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->OutputFile, "sim.out");
  EXPECT_EQ(relative->ErrorFile, "sim.err");
  EXPECT_EQ(relative->Walltime, "00:00:00");
}

TEST_F(BeginTest, DryPrintsSubmitSubmits) {
  std::string bf = Write("Name = \"sim\"\nNodes = 1\n");
  testing::FakeBatchSystem fake;
  fake.job_data = "#!/bin/bash -l\n#SBATCH -J sim\n";
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(Begin(fake, bf, "", true));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), fake.job_data);
  EXPECT_TRUE(fake.submitted.empty());
  ASSERT_TRUE(Begin(fake, bf, "", false));
  EXPECT_EQ(fake.submitted, std::vector<std::string>{fake.job_data});
  // Both the dry and the real call asked the driver for a script, so two requests are recorded.
  ASSERT_EQ(fake.requests.size(), 2u);
  EXPECT_EQ(fake.requests[0].Nodes, 1);
}

TEST_F(BeginTest, ErrorChainsSubmitNothing) {
  testing::FakeBatchSystem fake;
  auto st = Begin(fake, (dir_ / "missing.toml").string(), "", false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "parse beginfile: decode file: open " +
                                      (dir_ / "missing.toml").string() +
                                      ": no such file or directory");
  // A failing JobData stops Begin before the dry print and before Submit.
  fake.job_data_error = platform::Error("not implemented");
  st = Begin(fake, Write("Name = \"x\""), "", true);
  EXPECT_EQ(st.error().message(), "get job data: not implemented");
  EXPECT_TRUE(fake.submitted.empty());
}

}  // namespace
}  // namespace varlo
