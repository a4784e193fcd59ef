/*
 * Table-driven tests pin ParseGoDuration and GoDurationString to the exact results and error texts
 * of Go's time package. Each parameterised suite runs one check per listed case. A final test
 * formats a spread of values and parses each text back, so the two functions must stay inverse to
 * each other, micro sign included.
 */
#include "platform/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace varlo::platform {
namespace {

// Nanosecond multiples, so expectations read as sums such as 2 * kH + 45 * kM.
constexpr int64_t kNs = 1;
constexpr int64_t kUs = 1000 * kNs;
constexpr int64_t kMs = 1000 * kUs;
constexpr int64_t kS = 1000 * kMs;
constexpr int64_t kM = 60 * kS;
constexpr int64_t kH = 60 * kM;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// The magnitude of kMin is 2^63, which the parser accepts only under a minus sign.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct ParseCase {
  std::string text;
  int64_t want;
};

class ParseGoDurationOk : public testing::TestWithParam<ParseCase> {};

// ErrorText is streamed only on failure, to show why a valid text was rejected.
TEST_P(ParseGoDurationOk, Parses) {
  const ParseCase& c = GetParam();
  Result<int64_t> got = ParseGoDuration(c.text);
  ASSERT_TRUE(got) << c.text << ": " << ErrorText(got);
  EXPECT_EQ(*got, c.want) << c.text;
}

// The parser keeps as many fraction digits as fit below 2^63, then scales them in floating point.
// All 19 digits of 0.3333333333333333333h are kept and land on exactly 20 minutes, while
// 0.830103483285477580700h drops its trailing 00. 1.9ns shows the cut below a nanosecond. For
// 9223372036854775.807us, 9223372036854775000 from the integer part plus 807 from the fraction
// reaches kMax exactly.
INSTANTIATE_TEST_SUITE_P(
    DurationTest, ParseGoDurationOk,
    testing::Values(
        // Bare zero, with and without sign.
        ParseCase{"0", 0}, ParseCase{"+0", 0}, ParseCase{"-0", 0},
        // Every unit, both micro spellings included.
        ParseCase{"10ns", 10 * kNs}, ParseCase{"11us", 11 * kUs}, ParseCase{"12\u00b5s", 12 * kUs},
        ParseCase{"12\u03bcs", 12 * kUs}, ParseCase{"13ms", 13 * kMs}, ParseCase{"14s", 14 * kS},
        ParseCase{"15m", 15 * kM}, ParseCase{"16h", 16 * kH}, ParseCase{"24h", 24 * kH},
        ParseCase{"90m", 90 * kM},
        // Signs.
        ParseCase{"-5s", -5 * kS}, ParseCase{"+5s", 5 * kS},
        // Fractions.
        ParseCase{"5.0s", 5 * kS}, ParseCase{"5.6s", 5 * kS + 600 * kMs}, ParseCase{"5.s", 5 * kS},
        ParseCase{".5s", 500 * kMs}, ParseCase{"1.5h", 90 * kM},
        ParseCase{"1.004s", 1 * kS + 4 * kMs}, ParseCase{"100.00100s", 100 * kS + 1 * kMs},
        ParseCase{"1.9ns", 1 * kNs},  // below a nanosecond is cut off
        ParseCase{"0.3333333333333333333h", 20 * kM},
        ParseCase{"0.830103483285477580700h", 49 * kM + 48 * kS + 372539827 * kNs},
        // Concatenations, in any order.
        ParseCase{"1h30m", 90 * kM}, ParseCase{"2h45m30s", 2 * kH + 45 * kM + 30 * kS},
        ParseCase{"10.5s4m", 4 * kM + 10 * kS + 500 * kMs},
        ParseCase{"-2m3.4s", -(2 * kM + 3 * kS + 400 * kMs)},
        ParseCase{"1h2m3s4ms5us6ns", kH + 2 * kM + 3 * kS + 4 * kMs + 5 * kUs + 6 * kNs},
        // The ends of the int64 range.
        ParseCase{"9223372036854775807ns", kMax}, ParseCase{"9223372036854775.807us", kMax},
        ParseCase{"9223372036854ms775us807ns", kMax}, ParseCase{"-9223372036854775808ns", kMin},
        ParseCase{"-9223372036854775.808us", kMin}, ParseCase{"-2562047h47m16.854775808s", kMin}));

struct ErrorCase {
  std::string text;
  std::string want;
};

class ParseGoDurationError : public testing::TestWithParam<ErrorCase> {};

TEST_P(ParseGoDurationError, Fails) {
  const ErrorCase& c = GetParam();
  Result<int64_t> got = ParseGoDuration(c.text);
  ASSERT_FALSE(got) << c.text << " gave " << *got;
  EXPECT_EQ(got.error().message(), c.want);
}

// The first character must be a digit or a point, so "s", " 5s" and "--5s" are invalid rather than
// missing a unit, and "." fails for having no digits on either side. "00" misses the bare-zero
// shortcut, which needs the exact text "0". A unit runs up to the next digit or point, so " days"
// keeps its blank, and unit matching is case-sensitive. 2562048h is 9223372800000000000 ns and
// 2562047.9h is 9223372440000000000 ns, both past 2^63.
INSTANTIATE_TEST_SUITE_P(
    DurationTest, ParseGoDurationError,
    testing::Values(
        ErrorCase{"", R"(time: invalid duration "")"},
        ErrorCase{"-", R"(time: invalid duration "-")"},
        ErrorCase{"s", R"(time: invalid duration "s")"},
        ErrorCase{".", R"(time: invalid duration ".")"},
        ErrorCase{"-.", R"(time: invalid duration "-.")"},
        ErrorCase{".s", R"(time: invalid duration ".s")"},
        ErrorCase{"+.s", R"(time: invalid duration "+.s")"},
        ErrorCase{"--5s", R"(time: invalid duration "--5s")"},
        ErrorCase{" 5s", R"(time: invalid duration " 5s")"},
        ErrorCase{"00", R"(time: missing unit in duration "00")"},
        ErrorCase{"10", R"(time: missing unit in duration "10")"},
        ErrorCase{"1h30", R"(time: missing unit in duration "1h30")"},
        ErrorCase{"2d", R"(time: unknown unit "d" in duration "2d")"},
        ErrorCase{"1hr", R"(time: unknown unit "hr" in duration "1hr")"},
        // The blank belongs to the unit, as in Go.
        ErrorCase{"2 days", R"(time: unknown unit " days" in duration "2 days")"},
        ErrorCase{"5S", R"(time: unknown unit "S" in duration "5S")"},
        // Bytes outside printable ASCII are quoted as \xNN, quotes get a backslash.
        ErrorCase{"\x85\x85", R"(time: invalid duration "\x85\x85")"},
        ErrorCase{"3\u00b5", R"(time: unknown unit "\xc2\xb5" in duration "3\xc2\xb5")"},
        ErrorCase{"1\"\\", R"(time: unknown unit "\"\\" in duration "1\"\\")"},
        ErrorCase{"1\t", R"(time: unknown unit "\x09" in duration "1\x09")"},
        // Overflow in each place it can happen.
        ErrorCase{"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
        ErrorCase{"99999999999999999999ns", R"(time: invalid duration "99999999999999999999ns")"},
        ErrorCase{"9223372036854775.808us", R"(time: invalid duration "9223372036854775.808us")"},
        ErrorCase{"9223372036854ms775us808ns",
                  R"(time: invalid duration "9223372036854ms775us808ns")"},
        ErrorCase{"-9223372036854775809ns", R"(time: invalid duration "-9223372036854775809ns")"},
        ErrorCase{"2562048h", R"(time: invalid duration "2562048h")"},
        ErrorCase{"2562047.9h", R"(time: invalid duration "2562047.9h")"}));

struct StringCase {
  int64_t ns;
  std::string want;
};

class GoDurationStringTest : public testing::TestWithParam<StringCase> {};

TEST_P(GoDurationStringTest, Formats) {
  const StringCase& c = GetParam();
  EXPECT_EQ(GoDurationString(c.ns), c.want) << c.ns;
}

// 1100 ns gives 1.1µs because the fraction digits 100 lose their trailing zeros. Once a larger
// unit is present, minutes and seconds are always written, as in 1h0m0s and 8m0.000000001s. The
// magnitude 2^63 of kMin comes from unsigned negation.
INSTANTIATE_TEST_SUITE_P(
    DurationTest, GoDurationStringTest,
    testing::Values(StringCase{0, "0s"}, StringCase{1, "1ns"}, StringCase{999, "999ns"},
                    StringCase{1100, "1.1\u00b5s"}, StringCase{1500, "1.5\u00b5s"},
                    StringCase{-1500, "-1.5\u00b5s"}, StringCase{2200000, "2.2ms"},
                    StringCase{100 * kMs, "100ms"}, StringCase{999999999, "999.999999ms"},
                    StringCase{kS, "1s"}, StringCase{3300 * kMs, "3.3s"},
                    StringCase{4 * kM + 5 * kS, "4m5s"},
                    StringCase{4 * kM + 5001 * kMs, "4m5.001s"},
                    StringCase{kH + 2 * kM + 3500 * kMs, "1h2m3.5s"},
                    StringCase{5 * kH + 6 * kM + 7001 * kMs, "5h6m7.001s"},
                    StringCase{8 * kM + 1, "8m0.000000001s"}, StringCase{kH, "1h0m0s"},
                    StringCase{-kM, "-1m0s"}, StringCase{100 * kH, "100h0m0s"},
                    StringCase{kMax, "2562047h47m16.854775807s"},
                    StringCase{kMin, "-2562047h47m16.854775808s"}));

// Each formatted text must parse back to the same value. For kMin this holds only because 2^63 is
// accepted after a minus sign.
TEST(DurationTest, StringParsesBackToTheSameValue) {
  for (int64_t ns :
       {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{1500}, 2200000 * kNs, 999999999 * kNs,
        3 * kS + 1, kH + 2 * kM + 3500 * kMs, -kM, 100 * kH + 7, kMax, kMin}) {
    const std::string text = GoDurationString(ns);
    Result<int64_t> back = ParseGoDuration(text);
    ASSERT_TRUE(back) << text << ": " << ErrorText(back);
    EXPECT_EQ(*back, ns) << text;
  }
}

}  // namespace
}  // namespace varlo::platform
