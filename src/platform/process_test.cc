/*
 * Exercises the process helpers through real programs such as sh, printf, cat and ls. The tests
 * check the exact wording of lookup, exec, exit and signal errors, that stdout and stderr are
 * merged in arrival order, that arguments reach the program verbatim, that input is fed to stdin,
 * and that no extra descriptors leak into the child. The last test checks how LineReader splits
 * lines and how it stops on overlong ones, using table cases fed through a pipe.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace varlo::platform {
namespace {

// Output and Run must report a failed PATH lookup with the same message.
TEST(ProcessTest, NotFoundNamesTheProgram) {
  auto r = Output({"varlo-no-such-program"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "exec: \"varlo-no-such-program\": executable file not found in $PATH");
  EXPECT_EQ(platform::Run({"varlo-no-such-program"}).error().message(),
            "exec: \"varlo-no-such-program\": executable file not found in $PATH");
}

// The operating system's reason reads as in every other message of the
// program: lower case, as in "open x: no such file or directory".
TEST(ProcessTest, PathThatCannotRunGivesTheReasonInLowerCase) {
  // A name containing '/' skips the PATH search, so the error is the exec failure itself.
  EXPECT_EQ(platform::Run({"/varlo/no/such/program"}).error().message(),
            "exec: \"/varlo/no/such/program\": no such file or directory");
  const std::string plain = testing::TempDir() + "varlo-process-test-not-executable";
  // Mode 0644 creates a file that exists but has no execute bit, so exec fails with "permission
  // denied" rather than a lookup error.
  int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(Output({plain}).error().message(), "exec: \"" + plain + "\": permission denied");
  unlink(plain.c_str());
}

TEST(ProcessTest, ExitStatusAndSignal) {
  EXPECT_EQ(platform::Run({"sh", "-c", "exit 3"}).error().message(), "exit status 3");
  // The shell kills itself with SIGTERM, so Wait reports the signal by its lower-case name instead
  // of an exit status.
  EXPECT_EQ(platform::Run({"sh", "-c", "kill -TERM $$"}).error().message(), "signal: terminated");
  EXPECT_TRUE(platform::Run({"true"}));
}

TEST(ProcessTest, OutputMergesStreamsInOrder) {
  auto r = Output({"sh", "-c", "echo one; echo two >&2; echo three"});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "one\ntwo\nthree\n");
  // Arguments are never seen by a shell.
  auto args = Output({"printf", "%s|", "a b", "$HOME", "'q'"});
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, "a b|$HOME|'q'|");
  // The output "x" is discarded, and only the status reaches the error.
  EXPECT_EQ(Output({"sh", "-c", "echo x; exit 2"}).error().message(), "exit status 2");
}

TEST(ProcessTest, RunWithInputFeedsStdin) {
  char tmpl[] = "/tmp/varlo-proc-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  // The mkstemp name is pasted into the shell command; cat copies stdin into that file, and the
  // file is then read back through Output.
  ASSERT_TRUE(RunWithInput({"sh", "-c", std::string("cat > ") + tmpl}, "line1\nline2\n"));
  auto r = Output({"cat", tmpl});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "line1\nline2\n");
  unlink(tmpl);
  // A child that never reads must not hang or kill the writer.
  signal(SIGPIPE, SIG_IGN);
  EXPECT_TRUE(RunWithInput({"true"}, std::string(1 << 20, 'x')));
}

TEST(ProcessTest, ChildSeesOnlyStandardDescriptors) {
  // This descriptor would be inherited by the child unless Start closes everything above 2, so the
  // listing would then show an extra number.
  int keep = open("/dev/null", O_RDONLY);  // not close-on-exec on purpose
  ASSERT_GE(keep, 0);
  auto r = Output({"sh", "-c", "ls /proc/self/fd | sort -n | tr '\\n' ' '"});
  close(keep);
  ASSERT_TRUE(r);
  // ls itself holds one descriptor on /proc/self/fd.
  EXPECT_EQ(*r, "0 1 2 3 ");
}

// One LineReader case: the bytes written into the pipe, max_line, the lines expected, and the Next
// value that ends the loop.
struct LineCase {
  std::string input;
  size_t max;
  std::vector<std::string> lines;
  LineReader::Next last;
};

TEST(LineReaderTest, SplitsLines) {
  // With max 8, "1234567\n" fits exactly (8 bytes), while "12345678\n" needs 9 and gives kTooLong
  // before any line. "b\rc" keeps its inner '\r', and the last line "x\r" loses its trailing one.
  const LineCase cases[] = {
      {"", 16, {}, LineReader::Next::kEnd},
      {"a\n\nb", 16, {"a", "", "b"}, LineReader::Next::kEnd},
      {"a\r\nb\rc\n", 16, {"a", "b\rc"}, LineReader::Next::kEnd},
      {"x\r", 16, {"x"}, LineReader::Next::kEnd},
      {"1234567\nabc", 8, {"1234567", "abc"}, LineReader::Next::kEnd},
      {"12345678\nabc", 8, {}, LineReader::Next::kTooLong},
      {"ok\n123456789", 8, {"ok"}, LineReader::Next::kTooLong},
  };
  for (const auto& c : cases) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // All input is written and the write end is closed before reading, so the reader sees end of
    // input right after the last byte.
    ASSERT_EQ(write(p[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    close(p[1]);
    LineReader reader(p[0], c.max);
    std::vector<std::string> got;
    std::string_view line;
    LineReader::Next n;
    while ((n = reader.Read(&line)) == LineReader::Next::kLine) got.emplace_back(line);
    close(p[0]);
    EXPECT_EQ(got, c.lines) << c.input;
    EXPECT_EQ(n, c.last) << c.input;
  }
}

}  // namespace
}  // namespace varlo::platform
