/*
 * Checks the minimal-raggedness wrapper from both ends. Table-driven WrapString cases compare the
 * produced lines and the limit actually used, and a few WrapWords cases pin down the cost rules. A
 * seeded random test compares WrapWords' break positions with ReferenceBreaks, an exhaustive form
 * of the same search with no early stop. That test turns each list of lines back into cumulative
 * end indices, the form ReferenceBreaks returns.
 */
#include "textgrid/wrap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "textgrid/util.h"

namespace varlo::textgrid {
namespace {

using Lines = std::vector<std::string>;

// used_limit is the limit WrapString reports, raised to the widest word's raw width where that is
// wider.
struct WrapCase {
  std::string text;
  int limit;
  Lines lines;
  int used_limit;
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class WrapStringTest : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapStringTest, BreaksWithMinimalRaggedness) {
  const WrapCase& c = GetParam();
  const WrappedText got = WrapString(c.text, c.limit);
  EXPECT_EQ(got.lines, c.lines);
  EXPECT_EQ(got.limit, c.used_limit);
}

// In "x\n\ny" the two line breaks leave an empty word between x and y, and each break comes back
// as a space, giving "x  y".
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapStringTest,
    testing::Values(
        WrapCase{"aaaaaaa bbbbbbb ccccccc ddddddd eeeeeee",
                 30,
                 {"aaaaaaa bbbbbbb ccccccc", "ddddddd eeeeeee"},
                 30},
        WrapCase{std::string(35, 'x'), 30, {std::string(35, 'x')}, 35},
        WrapCase{"a  b", 30, {"a  b"}, 30}, WrapCase{"", 30, {""}, 30}, WrapCase{"", 0, {""}, 0},
        // Line breaks are spaces.
        WrapCase{"a\nb", 1, {"a", "b"}, 1}, WrapCase{"aa b c", 2, {"aa", "b", "c"}, 2},
        WrapCase{"x\n\ny", 30, {"x  y"}, 30},
        // Equal costs: "a" + "b c" and "a b" + "c" both cost 4 before the last line; the earlier
        // break wins.
        WrapCase{"a b c dd", 3, {"a", "b c", "dd"}, 3},
        // Spaces at the ends are empty words and stay.
        WrapCase{" x ", 30, {" x "}, 30},
        // Raw widths: the escape sequences count, so the coloured word raises the limit to 10.
        WrapCase{"\x1b[31mred\x1b[0m", 3, {"\x1b[31mred\x1b[0m"}, 10},
        WrapCase{"中文 中文 中文", 9, {"中文 中文", "中文"}, 9}));

using WordLines = std::vector<std::vector<std::string>>;

TEST(WrapWordsTest, NoWordsGiveNoLines) { EXPECT_TRUE(WrapWords({}, 1, 10, 100000).empty()); }

TEST(WrapWordsTest, TakesAnOverlongLineWhenItIsCheaper) {
  // Breaking after the first word costs 400^2 + 590^2; the over-long first line costs
  // 11^2 + 100000 and wins.
  const std::string a(600, 'a'), b(410, 'b'), c(600, 'c');
  EXPECT_EQ(WrapWords({a, b, c}, 1, 1000, 100000), (WordLines{{a, b}, {c}}));
  // With the penalty at 1000000 the over-long line costs 121 + 1000000, which is more than 400^2 +
  // 590^2 = 508100, so every word gets a line of its own.
  EXPECT_EQ(WrapWords({a, b, c}, 1, 1000, 1000000), (WordLines{{a}, {b}, {c}}));
}

// "cdef" alone is wider than 3 and has no break to try, so its cost stays at 2^31 - 1. The break
// after "ab" then costs 1 more than the starting cost and is never taken, so the default break
// after the first word stands.
TEST(WrapWordsTest, LastWordWiderThanTheLimitStandsAlone) {
  EXPECT_EQ(WrapWords({"ab", "cdef"}, 1, 3, 100000), (WordLines{{"ab"}, {"cdef"}}));
  EXPECT_EQ(WrapWords({"abcdef"}, 1, 3, 100000), (WordLines{{"abcdef"}}));
}

TEST(WrapWordsTest, UsesTheGivenSpaceWidth) {
  // With no space width "ab cd" measures 4 and fits; with a width of 1 it measures 5 and is split.
  EXPECT_EQ(WrapWords({"ab", "cd"}, 0, 4, 100000), (WordLines{{"ab", "cd"}}));
  EXPECT_EQ(WrapWords({"ab", "cd"}, 1, 4, 100000), (WordLines{{"ab"}, {"cd"}}));
}

// The cost search straight from its definition, with every break tried, to check the faster
// search that stops once lines only get dearer.
std::vector<std::size_t> ReferenceBreaks(const std::vector<int>& widths, int spc, int lim,
                                         int pen) {
  const std::size_t n = widths.size();
  auto length = [&](std::size_t i, std::size_t j) {
    std::int64_t sum = 0;
    for (std::size_t k = i; k <= j; ++k) sum += widths[k];
    return sum + static_cast<std::int64_t>(spc) * static_cast<std::int64_t>(j - i);
  };
  std::vector<std::int64_t> cost(n);
  std::vector<std::size_t> next(n);
  for (std::size_t i = n; i-- > 0;) {
    if (length(i, n - 1) <= lim) {
      cost[i] = 0;
      next[i] = n;
      continue;
    }
    // Same starting cost as the wrapper, so both agree in the cases where no break beats it.
    cost[i] = 2147483647;
    next[i] = i + 1;
    for (std::size_t j = i + 1; j < n; ++j) {
      const std::int64_t d = lim - length(i, j - 1);
      std::int64_t c = d * d + cost[j] + (length(i, j - 1) > lim ? pen : 0);
      if (c < cost[i]) {
        cost[i] = c;
        next[i] = j;
      }
    }
  }
  std::vector<std::size_t> breaks;
  for (std::size_t i = 0; i < n; i = next[i]) breaks.push_back(next[i]);
  return breaks;
}

TEST(WrapWordsTest, MatchesTheExhaustiveSearch) {
  std::uint32_t state = 12345;
  auto rand = [&state](int mod) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(mod));
  };
  for (int round = 0; round < 300; ++round) {
    const int n = 1 + rand(25);
    const int lim = 1 + rand(40);
    // Penalties of 0, 50 and 100000 in turn; all are non-negative, so the wrapper's early stop is
    // in use every round.
    const int pen = round % 3 == 0 ? 0 : (round % 3 == 1 ? 50 : 100000);
    std::vector<int> widths;
    std::vector<std::string> words;
    for (int k = 0; k < n; ++k) {
      // Widths run from 0 to lim + 2, so both empty words and words over the limit occur.
      widths.push_back(rand(lim + 3));
      words.emplace_back(static_cast<std::size_t>(widths.back()), 'w');
    }
    const auto lines = WrapWords(words, 1, lim, pen);
    std::vector<std::size_t> breaks;
    std::size_t placed = 0;
    for (const auto& line : lines) {
      placed += line.size();
      breaks.push_back(placed);
    }
    EXPECT_EQ(breaks, ReferenceBreaks(widths, 1, lim, pen)) << "round " << round;
  }
}

}  // namespace
}  // namespace varlo::textgrid
