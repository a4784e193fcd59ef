/*
 * Checks the SGR helpers, then renders small tables into a string stream to see where codes sit
 * relative to padding and that coloured cells are measured by their visible text.
 */
#include "textgrid/table_with_color.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "textgrid/table.h"

namespace varlo::textgrid {
namespace {

TEST(ColorTest, SequenceAndFormat) {
  // An empty list yields "", which format leaves unwrapped.
  EXPECT_EQ(makeSequence({kBold, kFgRedColor}), "1;31");
  EXPECT_EQ(makeSequence({}), "");
  EXPECT_EQ(format("x", "1;31"), "\x1b[1;31mx\x1b[0m");
  EXPECT_EQ(format("x", Colors{kBgHiWhiteColor}), "\x1b[107mx\x1b[0m");
  EXPECT_EQ(format("x", ""), "x");
  EXPECT_EQ(format("x", Colors{}), "x");
}

TEST(ColorTest, HeaderColoursCoverThePaddingDataColoursDoNot) {
  std::ostringstream out;
  Table t = NewWriter(out);
  t.SetHeader({"Name", "ID"});
  // The empty second entry leaves ID plain; the one-entry column list below leaves 1234 plain too.
  t.SetHeaderColor({{kBold, kFgRedColor}, {}});
  t.SetColumnColor({{kFgGreenColor}});
  t.Append({"ab", "1234"});
  t.Render();
  // NAME fills its width of 4, and the spaces after ab sit outside the codes.
  EXPECT_EQ(out.str(),
            "+------+------+\n"
            "| \x1b[1;31mNAME\x1b[0m |  ID  |\n"
            "+------+------+\n"
            "| \x1b[32mab\x1b[0m   | 1234 |\n"
            "+------+------+\n");
}

TEST(ColorTest, ColouredNumberIsNoLongerANumber) {
  // The default alignment looks at the cell as it is printed, codes included.
  std::ostringstream out;
  Table t = NewWriter(out);
  t.SetHeader({"Count"});
  t.SetColumnColor({{kFgGreenColor}});
  t.Append({"7"});
  t.Render();
  // Plain numbers are right-aligned, like 5 in the footer test; the coloured 7 is padded on the
  // right.
  EXPECT_EQ(out.str(),
            "+-------+\n"
            "| COUNT |\n"
            "+-------+\n"
            "| \x1b[32m7\x1b[0m     |\n"
            "+-------+\n");
}

TEST(ColorTest, ColouredTextAlignsLikePlainText) {
  std::ostringstream out;
  Table t = NewWriter(out);
  t.SetHeader({"Colour"});
  t.Append({"\x1b[31mred\x1b[0m"});
  t.Append({"plain"});
  t.Render();
  // red counts as three columns and is padded to COLOUR's six like plain text.
  EXPECT_EQ(out.str(),
            "+--------+\n"
            "| COLOUR |\n"
            "+--------+\n"
            "| \x1b[31mred\x1b[0m    |\n"
            "| plain  |\n"
            "+--------+\n");
}

TEST(ColorTest, FooterColours) {
  std::ostringstream out;
  Table t = NewWriter(out);
  t.SetHeader({"Item", "Cost"});
  t.Append({"pear", "5"});
  t.SetFooter({"Sum", "5"});
  t.SetFooterColor({{}, {kFgYellowColor}});
  t.Render();
  // Footer padding, one left and two right of 5 in width 4, sits inside the codes.
  EXPECT_EQ(out.str(),
            "+------+------+\n"
            "| ITEM | COST |\n"
            "+------+------+\n"
            "| pear |    5 |\n"
            "+------+------+\n"
            "| SUM  | \x1b[33m 5  \x1b[0m |\n"
            "+------+------+\n");
}

TEST(ColorTest, ColouredHeaderKeepsASpaceWithoutWhiteSpace) {
  std::ostringstream out;
  Table t = NewWriter(out);
  t.SetBorder(false);
  t.SetNoWhiteSpace(true);
  t.SetTablePadding("\t");
  t.SetHeaderLine(false);
  t.SetHeader({"A", "B"});
  t.SetHeaderColor({{kBold}});
  t.Render();
  // Only the coloured A keeps a single space before the tab.
  EXPECT_EQ(out.str(), "\x1b[1mA\x1b[0m \tB  \n");
}

TEST(ColorTest, RichColoursEveryLineOfACell) {
  std::ostringstream out;
  Table t = NewWriter(out);
  t.SetReflowDuringAutoWrap(false);
  t.SetHeader({"X", "Y"});
  t.Rich({"a\nb", "c"}, {{kFgRedColor}});
  t.Render();
  // Each printed line of the first cell, the space-only middle one included, gets its own codes.
  EXPECT_EQ(out.str(),
            "+---+---+\n"
            "| X | Y |\n"
            "+---+---+\n"
            "| \x1b[31ma\x1b[0m | c |\n"
            "| \x1b[31m \x1b[0m |   |\n"
            "| \x1b[31mb\x1b[0m |   |\n"
            "+---+---+\n");
}

}  // namespace
}  // namespace varlo::textgrid
