/*
 * Runs Logs and Logtail against a fake job whose output and error files lie in a per-process
 * temporary directory, with a shell script in place of the editor. writeLine is checked on its own
 * with TZ set to UTC so console timestamps do not depend on the machine.
 */
#include "varlo/logs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "varlo/testing/fake_batch_system.h"

namespace varlo {
namespace {

namespace fs = std::filesystem;

class LogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at once apart.
    dir_ = fs::temp_directory_path() / ("varlo-logs-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    Job job = testing::MakeJob("sim", "R", 0);
    job.OutputFile = (dir_ / "sim.out").string();
    job.ErrorFile = (dir_ / "sim.err").string();
    fake_.jobs = {job};
    // A fake editor that records its arguments.
    editor_ = (dir_ / "editor").string();
    // The script writes each argument followed by "|" into the args file, overwriting it, and
    // exits with EDITOR_STATUS or 0; one path thus reads back as "path|".
    std::ofstream(editor_) << "#!/bin/sh\nprintf '%s|' \"$@\" > " << (dir_ / "args").string()
                           << "\nexit ${EDITOR_STATUS:-0}\n";
    // Makes the script executable so it can be run as the editor.
    chmod(editor_.c_str(), 0755);
  }
  void TearDown() override {
    // Clears what tests set so that later tests see the default editor and status.
    unsetenv("EDITOR");
    unsetenv("EDITOR_STATUS");
    fs::remove_all(dir_);
  }
  std::string Args() {
    std::ifstream in(dir_ / "args");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
  std::string editor_;
  testing::FakeBatchSystem fake_;
};

TEST_F(LogsTest, EditorGetsTheFileAsOneArgument) {
  setenv("EDITOR", editor_.c_str(), 1);
  ASSERT_TRUE(Logs(fake_, "sim", "out"));
  // Exactly one argument, the job's output path, reached the editor.
  EXPECT_EQ(Args(), (dir_ / "sim.out").string() + "|");
  ASSERT_TRUE(Logs(fake_, "sim", "err"));
  EXPECT_EQ(Args(), (dir_ / "sim.err").string() + "|");
  setenv("EDITOR_STATUS", "4", 1);
  // The script's exit status 4 surfaces as the error.
  EXPECT_EQ(Logs(fake_, "sim", "out").error().message(), "execute tail: exit status 4");
}

TEST_F(LogsTest, EditorErrors) {
  // A blank in EDITOR makes exec look for a program named with the blank, so the run fails.
  setenv("EDITOR", (editor_ + " -R").c_str(), 1);  // one program name, never split
  auto st = Logs(fake_, "sim", "out");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message().rfind("execute tail: exec: ", 0), 0u) << st.error().message();
  EXPECT_EQ(Logs(fake_, "nosuch", "out").error().message(), "find job: job not found");
  EXPECT_EQ(Logtail(fake_, "nosuch", "out", 0).error().message(), "find job: job not found");
}

TEST_F(LogsTest, LogtailEndsWithTheFollowersError) {
  // A directory as the output path makes the follower fail after starting.
  fake_.jobs[0].OutputFile = dir_.string();  // a directory cannot be read
  auto st = Logtail(fake_, "sim", "out", 0);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message().rfind("tail file: ", 0), 0u) << st.error().message();
}

TEST(WriteLineTest, ConsoleFormOrRawLine) {
  // UTC makes the console time match the Z time in the input line.
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    std::string line, want;
  } cases[] = {
      {R"({"level":"info","stream":"stdout","time":"2024-01-25T21:50:01Z","message":"step 1 done"})",
       "2024-01-25 21:50:01 INF stdout step 1 done\n"},
      {"plain text", "plain text\n"},
      {"", "\n"},
      {"[1,2]", "[1,2]\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    auto st = writeLine(c.line, false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.want) << c.line;
    EXPECT_TRUE(st);
  }
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace varlo
