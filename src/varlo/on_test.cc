#include "varlo/on.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "platform/testing/fake_tools.h"

namespace varlo {
namespace {

TEST(OnCommandText, PlainArgumentsReadAsTyped) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"list", "--json"}, "$SHELL -l -c 'varlo list --json'"},
      {{}, "$SHELL -l -c 'varlo '"},
      {{"logs", "-n=100", "run1_a.b", "user@host:/x,y+z%"},
       "$SHELL -l -c 'varlo logs -n=100 run1_a.b user@host:/x,y+z%'"},
      {{"begin", "my run.toml"}, "$SHELL -l -c 'varlo begin '\\''my run.toml'\\'''"},
      {{"it's"}, "$SHELL -l -c 'varlo '\\''it'\\''\\'\\'''\\''s'\\'''"},
      {{""}, "$SHELL -l -c 'varlo '\\'''\\'''"},
  };
  for (const auto& [args, want] : cases) {
    EXPECT_EQ(OnCommandText(args), want);
  }
}

TEST(ShellQuote, Words) {
  EXPECT_EQ(ShellQuote("list"), "list");
  EXPECT_EQ(ShellQuote(""), "''");
  EXPECT_EQ(ShellQuote("a b"), "'a b'");
  EXPECT_EQ(ShellQuote("$HOME"), "'$HOME'");
  EXPECT_EQ(ShellQuote("a'b"), "'a'\\''b'");
  EXPECT_EQ(ShellQuote("~x"), "'~x'");
}

// Runs the command text through two real shells the way the remote side does:
// a default shell, then "$SHELL -l -c", with a "varlo" that prints each
// argument it receives in brackets.
class OnTwoShellsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The login shell's profile would reset PATH; the fake drops "-l".
    tools_.Write("loginsh", "#!/bin/sh\nshift\nexec /bin/sh \"$@\"\n");
    tools_.Write("varlo", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\necho\n");
    setenv("SHELL", (tools_.dir() + "/loginsh").c_str(), 1);
  }
  platform::testing::FakeTools tools_;
};

TEST_F(OnTwoShellsTest, EveryArgumentArrivesAsOneWord) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"list", "--json"}, "[list][--json]\n"},
      {{"begin", "my run.toml"}, "[begin][my run.toml]\n"},
      {{"it's", "\"q\"", "a\\b"}, "[it's][\"q\"][a\\b]\n"},
      {{"$HOME", "`id`", "$(id)", "*", "a;b", "x|y"}, "[$HOME][`id`][$(id)][*][a;b][x|y]\n"},
      {{"", "two  blanks", "tab\there"}, "[][two  blanks][tab\there]\n"},
      {{"line\nbreak"}, "[line\nbreak]\n"},
  };
  for (const auto& [args, want] : cases) {
    auto out = platform::Output({"/bin/sh", "-c", OnCommandText(args)});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, want);
  }
}

}  // namespace
}  // namespace varlo
