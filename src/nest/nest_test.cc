#include "nest/nest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"

namespace varlo::nest {
namespace {

std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Replaces every "time" value by T after checking that it is an RFC 3339
// local time with whole seconds, so the rest can be compared byte for byte.
std::string WithoutTimes(const std::string& lines) {
  static const std::regex kTime(
      R"re("time":"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})")re");
  std::string out = std::regex_replace(lines, kTime, "\"time\":\"T\"");
  EXPECT_EQ(out.find("\"time\":\"2"), std::string::npos) << "malformed time in " << lines;
  return out;
}

// Runs one pump over `input` (written from another thread, so input larger
// than a pipe buffer works) and returns what it logged.
struct PumpRun {
  std::string logged;
  size_t written = 0;  // how much of the input the writer got rid of
};

PumpRun RunPump(const std::string& input, const std::string& stream = "stdout") {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  PumpRun run;
  std::thread writer([&] {
    size_t off = 0;
    while (off < input.size()) {
      ssize_t n = write(in[1], input.data() + off, input.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    run.written = off;
    close(in[1]);
  });
  std::string logged;
  std::thread reader([&] { logged = ReadAll(out[0]); });
  Pump(in[0], platform::Logger(out[1]).With("stream", stream));
  close(out[1]);
  writer.join();
  reader.join();
  close(in[0]);
  close(out[0]);
  run.logged = WithoutTimes(logged);
  return run;
}

std::string Line(const std::string& stream, const std::string& encoded_message) {
  std::string line = "{\"level\":\"info\",\"stream\":\"" + stream + "\",\"time\":\"T\"";
  if (!encoded_message.empty()) line += ",\"message\":\"" + encoded_message + "\"";
  return line + "}\n";
}

TEST(PumpTest, OneJobLogLinePerOutputLine) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"empty line has no message", "a\n\nb\n",
       Line("stdout", "a") + Line("stdout", "") + Line("stdout", "b")},
      {"last line without newline", "x", Line("stdout", "x")},
      {"no extra line after final newline", "x\n", Line("stdout", "x")},
      {"nothing at all", "", ""},
      {"CR before LF removed, other CR kept", "x\r\na\rb\n",
       Line("stdout", "x") + Line("stdout", "a\\rb")},
      {"quote, tab, e-acute, byte 255", "q\"t\t\xc3\xa9\xff\n",
       Line("stdout", "q\\\"t\\t\xc3\xa9\\ufffd")},
      {"backslash and control bytes", "\\\x01\b\f\x1f\n",
       Line("stdout", "\\\\\\u0001\\b\\f\\u001f")},
      {"html characters unchanged", "<a href=\"/x\">&</a>\n",
       Line("stdout", "<a href=\\\"/x\\\">&</a>")},
      {"blanks are not trimmed", "  padded  \n", Line("stdout", "  padded  ")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunPump(c.input).logged, c.want) << c.name;
  }
}

TEST(PumpTest, StreamNameComesFromTheLogger) {
  EXPECT_EQ(RunPump("oops\n", "stderr").logged, Line("stderr", "oops"));
}

TEST(PumpTest, LongestLineThatFitsIsLogged) {
  const std::string longest(kMaxLine - 1, 'y');
  EXPECT_EQ(RunPump(longest + "\nz\n").logged, Line("stdout", longest) + Line("stdout", "z"));
}

TEST(PumpTest, OverlongLineEndsTheStreamWithoutBlockingTheWriter) {
  // Lines before the over-long one are kept; the writer still gets rid of
  // everything (1 MiB after the long line, far beyond any pipe buffer).
  const std::string input =
      "first\nsecond\n" + std::string(kMaxLine, 'x') + "\nafter\n" + std::string(1 << 20, 'w');
  PumpRun run = RunPump(input);
  EXPECT_EQ(run.logged, Line("stdout", "first") + Line("stdout", "second"));
  EXPECT_EQ(run.written, input.size());
}

class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(out_), 0);
    platform::SetGlobalLogger(platform::Logger(out_[1]));
  }
  void TearDown() override {
    platform::SetGlobalLogger(platform::Logger(1));
    if (out_[1] >= 0) close(out_[1]);
    close(out_[0]);
  }
  // Everything logged so far (the write end is closed).
  std::string Logged() {
    platform::SetGlobalLogger(platform::Logger(1));
    close(out_[1]);
    out_[1] = -1;
    return WithoutTimes(ReadAll(out_[0]));
  }
  int out_[2] = {-1, -1};
};

TEST_F(RunCommandTest, LogsBothStreamsAndReportsTheExitStatus) {
  Variables vars;
  vars.TaskID = 2;
  auto p = RunCommand({"sh", "-c", "echo out; echo err >&2; exit 3"}, vars);
  ASSERT_TRUE(p) << p.error().message();
  auto st = (*p)->Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "exit status 3");
  const std::string logged = Logged();
  // The two streams are pumped independently, so only each stream's own
  // lines are ordered.
  EXPECT_NE(logged.find(Line("stdout", "out")), std::string::npos) << logged;
  EXPECT_NE(logged.find(Line("stderr", "err")), std::string::npos) << logged;
  EXPECT_EQ(logged.size(), Line("stdout", "out").size() + Line("stderr", "err").size());
}

TEST_F(RunCommandTest, ArgumentsReachTheProgramAsRendered) {
  Variables vars;
  vars.TaskID = 6;
  vars.TotalTaskNumber = 8;
  auto p = RunCommand({"printf", "%s|", "--part={{.TaskID}}", "{{.TotalTaskNumber}}",
                       "{{.ConfigFilename}}", "a < b", "x<!--y-->z", "$HOME", "a b"},
                      vars);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_TRUE((*p)->Wait());
  EXPECT_EQ(Logged(), Line("stdout", "--part=6|8||a < b|x<!--y-->z|$HOME|a b|"));
}

TEST_F(RunCommandTest, ProgramThatCannotStart) {
  auto p = RunCommand({"varlo-no-such-task"}, {});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(),
            "task start: exec: \"varlo-no-such-task\": executable file not found in $PATH");
  auto bare = RunCommand({""}, {});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message(), "task start: exec: \"\": executable file not found in $PATH");
}

TEST_F(RunCommandTest, ArgumentTemplateErrors) {
  auto unknown = RunCommand({"echo", "{{.Foo}}"}, {});
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message().starts_with(
      "executing template on argument {{.Foo}}: execute template: "))
      << unknown.error().message();
  auto open = RunCommand({"echo", "ok", "{{.TaskID"}, {});
  ASSERT_FALSE(open);
  EXPECT_TRUE(open.error().message().starts_with(
      "executing template on argument {{.TaskID: parse template: "))
      << open.error().message();
  EXPECT_EQ(Logged(), "");  // nothing was started
}

TEST(RenderArgumentTest, FillsTheTaskVariables) {
  Variables vars{"conf.toml", -4, 12};
  struct Case {
    const char* text;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{{"--part={{.TaskID}}", "--part=-4"},
                                         {"{{.TotalTaskNumber}}", "12"},
                                         {"{{.ConfigFilename}}", "conf.toml"},
                                         {"x<5 && y>\"'+", "x<5 && y>\"'+"},
                                         {"{{if .TaskID}}yes{{end}}", "yes"}}) {
    auto r = RenderArgument(c.text, vars);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.text;
  }
  auto inserted = RenderArgument("{{.ConfigFilename}}", Variables{"<a&b>'\"+", 0, 0});
  ASSERT_TRUE(inserted);
  EXPECT_EQ(*inserted, "<a&b>'\"+");  // inserted values are not escaped either
}

TEST(NodeHeadTest, GivenOnceStaysGiven) {
  NodeHead head;
  EXPECT_FALSE(head.Given());
  std::thread waiter([&] { head.Wait(); });
  head.Give();
  head.Give();
  waiter.join();
  EXPECT_TRUE(head.Given());
  head.Wait();  // returns at once
}

}  // namespace
}  // namespace varlo::nest
