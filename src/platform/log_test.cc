/*
 * Pins the exact structured and diagnostic line text at one fixed instant under explicit time
 * zones, and also checks the level names and the exit status of Fatal.
 */
#include "platform/log.h"
#include "platform/testing/scoped_tz.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace varlo::platform {
namespace {

// 2024-01-25T20:50:01Z
constexpr std::time_t kNow = 1706215801;

using testing::ScopedTZ;

TEST(LogTest, LineLayoutEastOfUtc) {
  // CET-1 is a POSIX TZ string one hour east of UTC, so 20:50:01Z prints as 21:50:01+01:00.
  ScopedTZ tz("CET-1");
  Logger log = Logger().With("stream", "stdout");
  EXPECT_EQ(log.Format(Level::kInfo, "step \"1\"\tdone", {}, kNow),
            "{\"level\":\"info\",\"stream\":\"stdout\",\"time\":\"2024-01-25T21:50:01+01:00\","
            "\"message\":\"step \\\"1\\\"\\tdone\"}\n");
  // An empty message is left out; event fields follow the context fields.
  EXPECT_EQ(log.Format(Level::kError, "", {{"error", "boom <x>"}}, kNow),
            "{\"level\":\"error\",\"stream\":\"stdout\",\"error\":\"boom <x>\","
            "\"time\":\"2024-01-25T21:50:01+01:00\"}\n");
}

TEST(LogTest, TimeZones) {
  {
    ScopedTZ tz("UTC");
    EXPECT_EQ(Rfc3339Local(kNow), "2024-01-25T20:50:01Z");
    EXPECT_EQ(FormatDiag("cancelled a (1)", kNow), "2024/01/25 20:50:01 cancelled a (1)\n");
  }
  {
    // Three and a half hours west: 20:50:01 minus 3:30 is 17:20:01, with offset -03:30. The
    // input's own newline is not doubled.
    ScopedTZ tz("<-0330>+3:30");
    EXPECT_EQ(Rfc3339Local(kNow), "2024-01-25T17:20:01-03:30");
    EXPECT_EQ(FormatDiag("x\n", kNow), "2024/01/25 17:20:01 x\n");
  }
}

TEST(LogTest, LevelNames) {
  const std::pair<Level, const char*> cases[] = {
      {Level::kTrace, "trace"}, {Level::kDebug, "debug"}, {Level::kInfo, "info"},
      {Level::kWarn, "warn"},   {Level::kError, "error"}, {Level::kFatal, "fatal"},
      {Level::kPanic, "panic"},
  };
  for (auto [level, name] : cases) EXPECT_EQ(LevelName(level), name);
}

TEST(LogDeathTest, FatalEndsWithStatusOne) {
  // The death test runs Fatal in a child process with the logger on descriptor 2, so the line
  // lands on stderr, where the pattern is matched.
  EXPECT_EXIT(Logger(2).Fatal(Error("address in use"), "starting proxy"),
              ::testing::ExitedWithCode(1), "\"level\":\"fatal\",\"error\":\"address in use\"");
}

}  // namespace
}  // namespace varlo::platform
