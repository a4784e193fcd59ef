/*
 * Exercises the Go-style flag parser and the App dispatcher. A table drives ParseFlags over one
 * fixed flag set and checks each flag's value, the leftover positional arguments and the exact
 * error text. The AppTest fixture builds an App with two commands whose actions only record their
 * calls, so each test can check both the printed help and whether an action ran. Run resets the
 * captured streams before each call, which keeps the output checks of one call free of the
 * previous call's text.
 */
#include "platform/cli.h"

#include <sstream>

#include <gtest/gtest.h>

namespace varlo::platform::cli {
namespace {

// A fresh flag set for each case: bool f, int n with default 5120, bool latest, and string machine
// reachable as m.
std::vector<Flag> LogsFlags() {
  return {Flag::Bool("f", "tail the logs"), Flag::Int("n", 5120, "number of bytes"),
          Flag::Bool("latest", "use the latest running job"),
          std::move(Flag::String("machine", "", "machine")).Alias("m")};
}

// Expected results of one parse; when `error` is non-empty only the message is compared and the
// other fields are ignored.
struct FlagCase {
  std::vector<std::string> args;
  bool f;
  int64_t n;
  bool latest;
  std::string machine;
  std::vector<std::string> rest;
  std::string error;
};

TEST(CliTest, ParseFlagsTable) {
  // Cases show that "=" lets a value start with a dash ("-n=-3"), that "1" counts as true, that
  // "0x10" reads as 16, and that a lone "-" is positional and stops parsing.
  const FlagCase cases[] = {
      {{"-n", "100", "job"}, false, 100, false, "", {"job"}, ""},
      {{"--n=100"}, false, 100, false, "", {}, ""},
      {{"-n=-3", "-f"}, true, -3, false, "", {}, ""},
      {{"-latest"}, false, 5120, true, "", {}, ""},
      {{"--latest=false"}, false, 5120, false, "", {}, ""},
      {{"--latest=1", "-m", "login1"}, false, 5120, true, "login1", {}, ""},
      {{"--machine=", "x"}, false, 5120, false, "", {"x"}, ""},
      // Parsing stops at the first positional argument and at "--".
      {{"job", "--latest", "-n", "1"}, false, 5120, false, "", {"job", "--latest", "-n", "1"}, ""},
      {{"--", "-f", "x"}, false, 5120, false, "", {"-f", "x"}, ""},
      {{"-", "-f"}, false, 5120, false, "", {"-", "-f"}, ""},
      {{"-n", "0x10"}, false, 16, false, "", {}, ""},
      {{"-bogus"}, false, 0, false, "", {}, "flag provided but not defined: -bogus"},
      {{"--bogus=1"}, false, 0, false, "", {}, "flag provided but not defined: -bogus"},
      {{"-n", "abc"}, false, 0, false, "", {}, "invalid value \"abc\" for flag -n: parse error"},
      {{"-n", "99999999999999999999"}, false, 0, false, "", {},
       "invalid value \"99999999999999999999\" for flag -n: value out of range"},
      {{"-n"}, false, 0, false, "", {}, "flag needs an argument: -n"},
      {{"-latest=maybe"}, false, 0, false, "", {},
       "invalid boolean value \"maybe\" for -latest: parse error"},
      {{"---x"}, false, 0, false, "", {}, "bad flag syntax: ---x"},
  };
  for (const auto& c : cases) {
    Context ctx;
    bool help = false;
    auto st = ParseFlags(LogsFlags(), c.args, &ctx, &help);
    std::string label = testing::PrintToString(c.args);
    // Error cases end after the message check, since ctx is not expected to hold usable values.
    if (!c.error.empty()) {
      ASSERT_FALSE(st) << label;
      EXPECT_EQ(st.error().message(), c.error) << label;
      continue;
    }
    ASSERT_TRUE(st) << label << ": " << st.error().message();
    EXPECT_EQ(ctx.Bool("f"), c.f) << label;
    EXPECT_EQ(ctx.Int("n"), c.n) << label;
    EXPECT_EQ(ctx.Bool("latest"), c.latest) << label;
    EXPECT_EQ(ctx.String("machine"), c.machine) << label;
    EXPECT_EQ(ctx.Args(), c.rest) << label;
    // None of these inputs names -h or --help, so help must stay false throughout.
    EXPECT_FALSE(help);
  }
}

// Two commands with aliases; list records its --all switch as "1" or "0" through std::to_string,
// and cancel records its first positional argument.
class AppTest : public testing::Test {
 protected:
  AppTest() {
    app_.name = "varlo";
    app_.help_name = "varlo";
    app_.usage = "One tool for all HPC";
    app_.author = "A <a@example.org>";
    app_.commands.push_back({"list", {"ls"}, "list jobs", {Flag::Bool("all", "include all")},
                             [this](const Context& c) {
                               calls_.push_back("list:" + std::to_string(c.Bool("all")));
                               return Status{};
                             }});
    app_.commands.push_back({"cancel", {"stop"}, "cancel jobs", {}, [this](const Context& c) {
                               calls_.push_back("cancel:" + c.Arg(0));
                               return Status{};
                             }});
  }
  // Prepends the program path that App::Run expects first, after clearing both streams so each
  // call's output is checked alone.
  RunOutcome Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    args.insert(args.begin(), "varlo");
    return app_.Run(args, out_, err_);
  }
  App app_;
  std::vector<std::string> calls_;
  std::ostringstream out_, err_;
};

TEST_F(AppTest, AppHelpForms) {
  // Calling with no arguments at all prints the same application help as the explicit help forms.
  for (auto args : std::vector<std::vector<std::string>>{{}, {"help"}, {"h"}, {"--help"}, {"-h"}}) {
    auto r = Run(args);
    EXPECT_TRUE(r.status) << testing::PrintToString(args);
    EXPECT_FALSE(r.exit_code);
    // Command names are padded to the widest entry plus two spaces: "cancel, stop" is 12
    // characters, so every description starts in column 14 after the indent.
    EXPECT_EQ(out_.str(),
              "NAME:\n   varlo - One tool for all HPC\n\n"
              "USAGE:\n   varlo [global options] command [command options] [arguments...]\n\n"
              "AUTHOR:\n   A <a@example.org>\n\n"
              "COMMANDS:\n"
              "   list, ls      list jobs\n"
              "   cancel, stop  cancel jobs\n"
              "   help, h       Shows a list of commands or help for one command\n\n"
              "GLOBAL OPTIONS:\n   --help, -h  show help\n");
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(AppTest, CommandHelpForms) {
  const std::string list_help =
      "NAME:\n   varlo list - list jobs\n\n"
      "USAGE:\n   varlo list [command options] [arguments...]\n\n"
      "ALIASES:\n   ls\n\n"
      "OPTIONS:\n   --all       include all (default: false)\n   --help, -h  show help\n";
  // Covers the help command with a name or an alias as topic, both help switches, and "help" as
  // the first argument of an aliased command.
  for (auto args : std::vector<std::vector<std::string>>{
           {"help", "list"}, {"h", "ls"}, {"list", "-h"}, {"list", "--help"}, {"ls", "help"}}) {
    auto r = Run(args);
    EXPECT_TRUE(r.status);
    EXPECT_EQ(out_.str(), list_help) << testing::PrintToString(args);
  }
  // "h" as the first argument shows help instead of cancelling a job named h.
  Run({"cancel", "h"});
  EXPECT_NE(out_.str().find("varlo cancel - cancel jobs"), std::string::npos);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(AppTest, DispatchAndAliases) {
  EXPECT_TRUE(Run({"ls", "--all"}).status);
  // cancel declares no flags, so "--latest" after the positional job1 must reach the action as an
  // argument instead of failing as an undefined flag.
  EXPECT_TRUE(Run({"stop", "job1", "--latest"}).status);
  EXPECT_EQ(calls_, (std::vector<std::string>{"list:1", "cancel:job1"}));
}

TEST_F(AppTest, UnknownTopicEndsWithThree) {
  // An unknown command and an unknown help topic both end with exit code 3 and the same message on
  // the error stream.
  for (auto args : std::vector<std::vector<std::string>>{{"nosuch"}, {"help", "nosuch"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(err_.str(), "No help topic for 'nosuch'\n");
  }
}

TEST_F(AppTest, IncorrectUsageReportsAndFails) {
  auto r = Run({"list", "--bogus"});
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message(), "flag provided but not defined: -bogus");
  // rfind with position 0 is a prefix test: the output must begin with the usage error, followed
  // by the command's help.
  EXPECT_EQ(out_.str().rfind("Incorrect Usage: flag provided but not defined: -bogus\n\nNAME:\n", 0), 0u);
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace varlo::platform::cli
