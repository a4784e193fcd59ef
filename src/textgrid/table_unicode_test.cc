/*
 * Pins UnicodeSymbols to exact expected vectors for all seven supported style pairs, and checks
 * that both mixed thick and double pairs return an error carrying the exact message text.
 */
#include "textgrid/table_unicode.h"

#include <gtest/gtest.h>

namespace varlo::textgrid {
namespace {

using S = UnicodeLineStyle;
using Syms = std::vector<std::string>;

TEST(UnicodeSymbolsTest, SupportedPairs) {
  EXPECT_EQ(*UnicodeSymbols(S::kRegular, S::kRegular),
            (Syms{"─", "│", "┌", "┐", "└", "┘", "├", "┤", "┬", "┴", "┼"}));
  EXPECT_EQ(*UnicodeSymbols(S::kThick, S::kThick),
            (Syms{"━", "┃", "┏", "┓", "┗", "┛", "┣", "┫", "┳", "┻", "╋"}));
  EXPECT_EQ(*UnicodeSymbols(S::kDouble, S::kDouble),
            (Syms{"═", "║", "╔", "╗", "╚", "╝", "╠", "╣", "╦", "╩", "╬"}));
  // Mixed pairs fix the argument order: a thick horizontal with a regular vertical gives ━ and │
  // and corners such as ┍.
  EXPECT_EQ(*UnicodeSymbols(S::kThick, S::kRegular),
            (Syms{"━", "│", "┍", "┑", "┕", "┙", "┝", "┥", "┯", "┷", "┿"}));
  EXPECT_EQ(*UnicodeSymbols(S::kRegular, S::kThick),
            (Syms{"─", "┃", "┎", "┒", "┖", "┚", "┠", "┨", "┰", "┸", "╂"}));
  EXPECT_EQ(*UnicodeSymbols(S::kDouble, S::kRegular),
            (Syms{"═", "│", "╒", "╕", "╘", "╛", "╞", "╡", "╤", "╧", "╪"}));
  EXPECT_EQ(*UnicodeSymbols(S::kRegular, S::kDouble),
            (Syms{"─", "║", "╓", "╖", "╙", "╜", "╟", "╢", "╥", "╨", "╫"}));
}

TEST(UnicodeSymbolsTest, ThickAndDoubleDoNotMix) {
  for (auto [h, v] : {std::pair{S::kThick, S::kDouble}, std::pair{S::kDouble, S::kThick}}) {
    const auto r = UnicodeSymbols(h, v);
    // ASSERT ends the test on success, so error() is never read from a result holding a value.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "unsupported combination of unicode line styles");
  }
}

}  // namespace
}  // namespace varlo::textgrid
