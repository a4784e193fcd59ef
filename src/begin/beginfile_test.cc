/*
 * Tests Beginfile decoding and the HH:MM:SS form of durations. They cover every field, key
 * matching by case, the forms Walltime accepts, and the exact message for each type mismatch, for
 * a syntax error and for a missing file, as well as how FormatDuration rounds.
 */
#include "begin/beginfile.h"

#include <gtest/gtest.h>

#include "begin/time.h"

namespace varlo::begin {
namespace {

TEST(BeginfileTest, DecodesEveryKey) {
  // The Unknown key and the [Other] table must leave no trace; the table's inner Name does not
  // overwrite the top-level one.
  auto b = DecodeBeginfile(R"(
Name = "sim"
Nodes = 2
TasksPerNode = 4
NodeType = "gpu"
Partition = "debug"
Account = "proj1"
Walltime = "1h30m"
Email = "me@example.org"
ExtraFlags = ["--exclusive", "--gres=gpu:1"]
WorkingDirectory = "/scratch/run"
InitScript = ["module load gcc", "export X=1"]
Runtime = ["apptainer", "exec", "img.sif"]
Executable = "./sim"
Arguments = ["--config", "{{.ConfigFilename}}"]
Unknown = 5
[Other]
Name = "ignored"
)",
                           "begin.toml");
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->Name, "sim");
  EXPECT_EQ(b->Nodes, 2);
  EXPECT_EQ(b->TasksPerNode, 4);
  EXPECT_EQ(b->NodeType, "gpu");
  EXPECT_EQ(b->Partition, "debug");
  EXPECT_EQ(b->Account, "proj1");
  // "1h30m" is 90 minutes, which is 5400 s, times 1e9 ns.
  EXPECT_EQ(b->Walltime, 5400'000'000'000);
  EXPECT_EQ(b->Email, "me@example.org");
  EXPECT_EQ(b->ExtraFlags, (std::vector<std::string>{"--exclusive", "--gres=gpu:1"}));
  EXPECT_EQ(b->WorkingDirectory, "/scratch/run");
  EXPECT_EQ(b->InitScript, (std::vector<std::string>{"module load gcc", "export X=1"}));
  EXPECT_EQ(b->Runtime, (std::vector<std::string>{"apptainer", "exec", "img.sif"}));
  EXPECT_EQ(b->Executable, "./sim");
  EXPECT_EQ(b->Arguments, (std::vector<std::string>{"--config", "{{.ConfigFilename}}"}));
}

TEST(BeginfileTest, KeysIgnoreCaseButNotUnderscores) {
  // "tasks_per_node" matches no field because folding keeps underscores, so its 9 is ignored and
  // TasksPerNode stays 2.
  auto lower = DecodeBeginfile("name = \"a\"\nnodes = 3\ntaskspernode = 2\nWALLTIME = \"90s\"\n"
                               "tasks_per_node = 9\n",
                               "b.toml");
  ASSERT_TRUE(lower) << lower.error().message();
  EXPECT_EQ(lower->Name, "a");
  EXPECT_EQ(lower->Nodes, 3);
  EXPECT_EQ(lower->TasksPerNode, 2);
  EXPECT_EQ(lower->Walltime, 90'000'000'000);
  // The Kelvin sign folds to k.
  auto kelvin = DecodeBeginfile("\"WOR\xe2\x84\xaaINGDIRECTORY\" = \"/w\"\n", "b.toml");
  ASSERT_TRUE(kelvin);
  EXPECT_EQ(kelvin->WorkingDirectory, "/w");
}

TEST(BeginfileTest, WalltimeForms) {
  struct Case {
    std::string toml;
    std::string want;
  } cases[] = {
      {"Walltime = \"1h30m\"", "01:30:00"}, {"Walltime = \"90s\"", "00:01:30"},
      {"Walltime = \"100h\"", "100:00:00"}, {"Walltime = \"1.5s\"", "00:00:02"},
      {"", "00:00:00"},                     {"Walltime = 86400000000000", "24:00:00"},
      {"walltime = \"2h45m30s\"", "02:45:30"},
  };
  // "1.5s" rounds up to 2 s, an absent key leaves Walltime at 0, and the integer 86400e9 ns is 24
  // hours.
  for (const auto& c : cases) {
    auto b = DecodeBeginfile(c.toml, "b.toml");
    ASSERT_TRUE(b) << c.toml << ": " << b.error().message();
    EXPECT_EQ(FormatDuration(b->Walltime), c.want) << c.toml;
  }
}

TEST(BeginfileTest, Errors) {
  const std::pair<const char*, const char*> cases[] = {
      {"Name = \"x\"\nWalltime = \"2 days\"",
       "toml: line 2 (last key \"Walltime\"): invalid duration: \"2 days\""},
      {"Walltime = \"\"", "toml: line 1 (last key \"Walltime\"): invalid duration: \"\""},
      {"Nodes = \"2\"",
       "toml: line 1 (last key \"Nodes\"): incompatible types: TOML value has type string; "
       "destination has type integer"},
      {"Nodes = 1.5",
       "toml: line 1 (last key \"Nodes\"): incompatible types: TOML value has type float; "
       "destination has type integer"},
      {"Name = 3",
       "toml: line 1 (last key \"Name\"): incompatible types: TOML value has type integer; "
       "destination has type string"},
      {"Arguments = \"a\"",
       "toml: line 1 (last key \"Arguments\"): incompatible types: TOML value has type string; "
       "destination has type slice"},
      {"Arguments = [\"a\", 1]",
       "toml: line 1 (last key \"Arguments\"): incompatible types: TOML value has type integer; "
       "destination has type string"},
      {"Walltime = true",
       "toml: line 1 (last key \"Walltime\"): incompatible types: TOML value has type bool; "
       "destination has type time.Duration"},
  };
  for (auto [toml, want] : cases) {
    auto b = DecodeBeginfile(toml, "b.toml");
    ASSERT_FALSE(b) << toml;
    EXPECT_EQ(b.error().message(), want);
  }
  // A missing value is a syntax error, so it is reported with the line only and no key.
  auto syntax = DecodeBeginfile("Name = \n", "b.toml");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().message().rfind("toml: line 1: ", 0), 0u) << syntax.error().message();
  // A file that cannot be read shows the read error's own text behind "decode file: ".
  EXPECT_EQ(ParseBeginfile("/nonexistent/begin.toml").error().message(),
            "decode file: open /nonexistent/begin.toml: no such file or directory");
}

TEST(FormatDurationTest, RoundsHalfAwayFromZero) {
  // 499999999 ns stays at 0 s and 500000000 ns rounds to 1 s; -1.5e9 ns rounds to -2 s, which
  // prints with the sign inside the seconds field.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "00:00:00"},          {499'999'999, "00:00:00"},     {500'000'000, "00:00:01"},
      {3'599'500'000'000, "01:00:00"}, {-1'500'000'000, "00:00:-2"}, {360'000'000'000'000, "100:00:00"},
  };
  for (auto [ns, want] : cases) EXPECT_EQ(FormatDuration(ns), want) << ns;
}

}  // namespace
}  // namespace varlo::begin
