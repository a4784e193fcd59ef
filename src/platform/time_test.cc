/*
 * Checks formatting against fixed instants, zone-dependent local parsing under set TZ values,
 * exact parse error messages, and that ParseRfc3339 reads back exactly what FormatRfc3339Nano
 * writes, down to the unix seconds, nanoseconds and offset.
 */
#include "platform/time.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace varlo::platform {
namespace {

class TimeTest : public testing::Test {
 protected:
  // tzset makes mktime and localtime_r use the new TZ. TearDown unsets TZ so later tests see the
  // default zone again.
  void SetTZ(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(TimeTest, FormatRfc3339Nano) {
  EXPECT_EQ(*FormatRfc3339Nano(Time{}), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(Time{}.IsZero());
  EXPECT_EQ(*FormatRfc3339Nano(Time{1706219401, 0, 0}), "2024-01-25T21:50:01Z");
  // The offset moves only the displayed clock: the same instant shows 22:50:01 at +01:00.
  EXPECT_EQ(*FormatRfc3339Nano(Time{1706219401, 500000000, 3600}), "2024-01-25T22:50:01.5+01:00");
  EXPECT_EQ(*FormatRfc3339Nano(Time{1706219401, 123, -9000}), "2024-01-25T19:20:01.000000123-02:30");
  // 0000-01-01 is the earliest writable instant; one second before it falls in year -1 and must
  // fail.
  EXPECT_EQ(*FormatRfc3339Nano(Time{-62167219200, 0, 0}), "0000-01-01T00:00:00Z");
  EXPECT_FALSE(FormatRfc3339Nano(Time{253402300800, 0, 0}));  // year 10000
  EXPECT_FALSE(FormatRfc3339Nano(Time{-62167219201, 0, 0}));  // year -1
}

TEST_F(TimeTest, ParseLocalDateTimeUsesMachineZone) {
  SetTZ("UTC");
  auto t = ParseLocalDateTime("2024-01-25T21:50:01");
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->unix, 1706219401);
  EXPECT_EQ(t->offset, 0);
  // A POSIX TZ rule for UTC+1 in winter and UTC+2 in summer.
  SetTZ("CET-1CEST,M3.5.0,M10.5.0/3");
  t = ParseLocalDateTime("2024-01-25T21:50:01");
  ASSERT_TRUE(t);
  // 21:50:01 local at +01:00 is 20:50:01 UTC, one hour earlier than the UTC reading.
  EXPECT_EQ(t->unix, 1706219401 - 3600);
  EXPECT_EQ(*FormatRfc3339Nano(*t), "2024-01-25T21:50:01+01:00");
  t = ParseLocalDateTime("2024-07-01T12:00:00");  // summer time
  ASSERT_TRUE(t);
  EXPECT_EQ(t->offset, 7200);
}

TEST_F(TimeTest, ParseLocalDateTimeErrors) {
  SetTZ("UTC");
  // The cases cover each stage in turn: an empty or non-numeric year, a wrong separator, a month
  // out of range, a date that does not exist in a common year, and trailing text.
  const std::pair<const char*, const char*> cases[] = {
      {"", "parsing time \"\" as \"2006-01-02T15:04:05\": cannot parse \"\" as \"2006\""},
      {"N/A", "parsing time \"N/A\" as \"2006-01-02T15:04:05\": cannot parse \"N/A\" as \"2006\""},
      {"2024-01-25 21:50:01",
       "parsing time \"2024-01-25 21:50:01\" as \"2006-01-02T15:04:05\": cannot parse \" 21:50:01\" "
       "as \"T\""},
      {"2024-13-01T00:00:00", "parsing time \"2024-13-01T00:00:00\": month out of range"},
      {"2023-02-29T00:00:00", "parsing time \"2023-02-29T00:00:00\": day out of range"},
      {"2024-01-25T21:50:01Z", "parsing time \"2024-01-25T21:50:01Z\": extra text: \"Z\""},
  };
  for (auto [in, want] : cases) {
    auto t = ParseLocalDateTime(in);
    ASSERT_FALSE(t) << in;
    EXPECT_EQ(t.error().message(), want);
  }
}

// --- RFC 3339 reading -------------------------------------------------------

TEST(ParseRfc3339, ReadsWhatFormatWrites) {
  // Each case includes non-zero fractions and a negative half-hour offset, so nanos and offset
  // must survive the round trip unchanged.
  const Time cases[] = {
      Time{},
      Time{1706219401, 0, 0},
      Time{1706219401, 500000000, 3600},
      Time{1706219401, 123, -9000},
      Time{-62167219200, 0, 0},
  };
  for (const Time& t : cases) {
    std::string text = *FormatRfc3339Nano(t);
    auto got = ParseRfc3339(text);
    ASSERT_TRUE(got) << text << ": " << got.error().message();
    EXPECT_EQ(got->unix, t.unix) << text;
    EXPECT_EQ(got->nanos, t.nanos) << text;
    EXPECT_EQ(got->offset, t.offset) << text;
  }
}

TEST(ParseRfc3339, FractionDigits) {
  auto t = ParseRfc3339("2024-01-25T21:50:01.000000001Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->nanos, 1);
  // A short fraction is padded to nanoseconds, and "+00:00" parses to the same instant as "Z".
  t = ParseRfc3339("2024-01-25T21:50:01.12+00:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->nanos, 120000000);
  EXPECT_EQ(t->unix, 1706219401);
}

TEST(ParseRfc3339, Errors) {
  // Cases cover a missing zone, a missing colon in the offset, an empty fraction, a day or hour
  // out of range, and text after "Z".
  const std::pair<const char*, const char*> cases[] = {
      {"", "parsing time \"\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as \"2006\""},
      {"2024-01-25T21:50:01",
       "parsing time \"2024-01-25T21:50:01\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as "
       "\"Z07:00\""},
      {"2024-01-25 21:50:01Z",
       "parsing time \"2024-01-25 21:50:01Z\" as \"2006-01-02T15:04:05Z07:00\": cannot parse "
       "\" 21:50:01Z\" as \"T\""},
      {"2024-01-25T21:50:01+0100",
       "parsing time \"2024-01-25T21:50:01+0100\" as \"2006-01-02T15:04:05Z07:00\": cannot parse "
       "\"+0100\" as \"Z07:00\""},
      {"2024-01-25T21:50:01.Z",
       "parsing time \"2024-01-25T21:50:01.Z\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \".Z\" "
       "as \"Z07:00\""},
      {"2024-02-30T00:00:00Z", "parsing time \"2024-02-30T00:00:00Z\": day out of range"},
      {"2024-01-25T24:00:00Z", "parsing time \"2024-01-25T24:00:00Z\": hour out of range"},
      {"2024-01-25T21:50:01Zx", "parsing time \"2024-01-25T21:50:01Zx\": extra text: \"x\""},
  };
  for (auto [in, want] : cases) {
    auto t = ParseRfc3339(in);
    ASSERT_FALSE(t) << in;
    EXPECT_EQ(t.error().message(), want);
  }
}

}  // namespace
}  // namespace varlo::platform
