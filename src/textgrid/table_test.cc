/*
 * Golden-output tests for the table writer. Each test renders a small table into a fresh string
 * stream and compares the exact bytes, so any change in padding, symbols or line order shows.
 * Parameterised suites cover how multi-line cells wrap, which texts count as decimal numbers, and
 * how each frame edge follows its border flag. The expected strings double as worked examples of
 * the width and alignment rules.
 */
#include "textgrid/table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace varlo::textgrid {
namespace {

using Row = std::vector<std::string>;

// Renders a table built by `fill` with the given style and returns the bytes written.
template <typename Fill>
std::string Render(bool rounded, Fill fill) {
  // A new stream and table on each call, so no setting or width leaks between cases.
  std::ostringstream out;
  Table t = NewWriter(out);
  if (rounded) t.SetRoundedStyle();
  fill(t);
  t.Render();
  return out.str();
}

// Each width comes from the widest cell in its column: 4 for NAME, 11 for "RUNNING [0]", 6 for
// "normal", 5 for TIME and NODES. STATE is centred in 11 with 3 spaces on each side. "2" is a
// decimal number, so it sits at the right of its 5 columns.
TEST(TableTest, JobTableExample) {
  const std::string got = Render(true, [](Table& t) {
    t.SetHeader({"Name", "State", "Queue", "Time", "Nodes"});
    t.Append({"job1", "RUNNING [0]", "normal", "10m0s", "2"});
  });
  EXPECT_EQ(got,
            "╭──────┬─────────────┬────────┬───────┬───────╮\n"
            "│ NAME │    STATE    │ QUEUE  │ TIME  │ NODES │\n"
            "├──────┼─────────────┼────────┼───────┼───────┤\n"
            "│ job1 │ RUNNING [0] │ normal │ 10m0s │     2 │\n"
            "╰──────┴─────────────┴────────┴───────┴───────╯\n");
}

// The same table with the constructor's ASCII symbols, where every corner and junction is "+".
TEST(TableTest, AsciiDefaultSymbols) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeader({"Name", "State", "Queue", "Time", "Nodes"});
    t.Append({"job1", "RUNNING [0]", "normal", "10m0s", "2"});
  });
  EXPECT_EQ(got,
            "+------+-------------+--------+-------+-------+\n"
            "| NAME |    STATE    | QUEUE  | TIME  | NODES |\n"
            "+------+-------------+--------+-------+-------+\n"
            "| job1 | RUNNING [0] | normal | 10m0s |     2 |\n"
            "+------+-------------+--------+-------+-------+\n");
}

// With no rows, the header line is followed directly by the bottom line Render draws when row
// lines are off. Widths come from the header texts alone.
TEST(TableTest, HeaderAndNoRows) {
  const std::string got = Render(true, [](Table& t) {
    t.SetHeader({"Name", "State", "Queue", "Time", "Nodes"});
  });
  EXPECT_EQ(got,
            "╭──────┬───────┬───────┬──────┬───────╮\n"
            "│ NAME │ STATE │ QUEUE │ TIME │ NODES │\n"
            "├──────┼───────┼───────┼──────┼───────┤\n"
            "╰──────┴───────┴───────┴──────┴───────╯\n");
}

// With no cells cs_ is empty, so each frame line is just the left-edge symbol and a newline, and
// nothing else prints.
TEST(TableTest, NoHeaderAndNoRows) {
  EXPECT_EQ(Render(true, [](Table&) {}), "╭\n╰\n");
  EXPECT_EQ(Render(false, [](Table&) {}), "+\n+\n");
}

// Without a header printHeading writes nothing, and the widths 1 and 2 come from the row.
TEST(TableTest, RowsWithoutHeader) {
  const std::string got = Render(false, [](Table& t) { t.Append({"a", "bb"}); });
  EXPECT_EQ(got,
            "+---+----+\n"
            "| a | bb |\n"
            "+---+----+\n");
}

// The 39-character text wraps at 30 into lines of 23 and 15. The column keeps width 30, because
// wrapCell never reports less than its limit, which gives 32 dashes. TEXT is centred with 13
// spaces on each side, and the second column's second line is blank.
TEST(TableTest, LongCellWrapsToThirtyColumns) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeader({"Text", "N"});
    t.Append({"aaaaaaa bbbbbbb ccccccc ddddddd eeeeeee", "1"});
  });
  EXPECT_EQ(got,
            "+--------------------------------+---+\n"
            "|              TEXT              | N |\n"
            "+--------------------------------+---+\n"
            "| aaaaaaa bbbbbbb ccccccc        | 1 |\n"
            "| ddddddd eeeeeee                |   |\n"
            "+--------------------------------+---+\n");
}

// A 35-character word cannot break, so the column widens to 35: 37 dashes, and W centred with 17
// spaces on each side plus the margin.
TEST(TableTest, LongWordStaysWholeAndWidensColumn) {
  const std::string word(35, 'w');
  const std::string got = Render(false, [&](Table& t) {
    t.SetHeader({"W"});
    t.Append({word});
  });
  const std::string dashes(37, '-');
  EXPECT_EQ(got, "+" + dashes + "+\n|" + std::string(18, ' ') + "W" + std::string(18, ' ') +
                     "|\n+" + dashes + "+\n| " + word + " |\n+" + dashes + "+\n");
}

struct LinesCase {
  std::string cell;
  std::string rendered;  // the data lines only
};

// Prints only the cell text, so a failing case is named by its input.
void PrintTo(const LinesCase& c, std::ostream* os) { *os << testing::PrintToString(c.cell); }

class CellLinesTest : public testing::TestWithParam<LinesCase> {};

// Cuts out the data lines: from after the third newline (top line, header, header line) up to the
// start of the bottom line. The bottom line is found from the last "+" before the final newline.
TEST_P(CellLinesTest, LineBreaksOnlyBoundTheWrapWidth) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeader({"X", "Y"});
    t.Append({GetParam().cell, "z"});
  });
  const std::size_t header_end = got.find('\n', got.find('\n', got.find('\n') + 1) + 1);
  const std::size_t bottom = got.rfind('+', got.size() - 2);
  const std::size_t bottom_start = got.rfind('\n', bottom) + 1;
  EXPECT_EQ(got.substr(header_end + 1, bottom_start - header_end - 1), GetParam().rendered) << got;
}

// An empty cell still has one line, padded to the width 1 set by the header X.
INSTANTIATE_TEST_SUITE_P(Cases, CellLinesTest,
                         testing::Values(
                             // Joined into "a b" and wrapped to width 1.
                             LinesCase{"a\nb", "| a | z |\n| b |   |\n"},
                             LinesCase{"aa\nb\nc", "| aa | z |\n| b  |   |\n| c  |   |\n"},
                             // Joined and wrapped to the widest given line (5), not to 30.
                             LinesCase{"abcd\nef gh", "| abcd  | z |\n| ef gh |   |\n"},
                             LinesCase{"", "|   | z |\n"}));

// job_name is titled to JOB NAME, width 8. X centred in 4 leaves a gap of 3: 1 space left and 2
// right. NAME in the width-5 column gets its one extra space on the right.
TEST(TableTest, HeaderTextsAreTitledAndCentredWithExtraSpaceRight) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeader({"Name", "job_name", "x"});
    t.Append({"abcde", "1", "abcd"});
  });
  EXPECT_EQ(got,
            "+-------+----------+------+\n"
            "| NAME  | JOB NAME |  X   |\n"
            "+-------+----------+------+\n"
            "| abcde |        1 | abcd |\n"
            "+-------+----------+------+\n");
}

// "Job\nName" is joined and wrapped at its widest line, 4, back into two lines. The header is two
// lines tall and N's second line is blank.
TEST(TableTest, MultiLineHeader) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeader({"Job\nName", "N"});
    t.Append({"j", "1"});
  });
  EXPECT_EQ(got,
            "+------+---+\n"
            "| JOB  | N |\n"
            "| NAME |   |\n"
            "+------+---+\n"
            "| j    | 1 |\n"
            "+------+---+\n");
}

// The header sets width 7. "42", "-7" and " 12 " (trimmed to "12") are numbers and go right; " 12
// " keeps its own spaces, so only 3 more pad it. "x1", "1.2.3" and the empty cell go left.
TEST(TableTest, DefaultAlignmentOfDataCells) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeader({"Value__"});
    for (const char* v : {"42", "1,234.5", "-7", "x1", "1.2.3", "", " 12 "}) t.Append({v});
  });
  EXPECT_EQ(got,
            "+---------+\n"
            "|  VALUE  |\n"
            "+---------+\n"
            "|      42 |\n"
            "| 1,234.5 |\n"
            "|      -7 |\n"
            "| x1      |\n"
            "| 1.2.3   |\n"
            "|         |\n"
            "|     12  |\n"
            "+---------+\n");
}

struct DecimalCase {
  std::string text;
  bool decimal;
};

void PrintTo(const DecimalCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class DecimalTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTest, RecognisesDecimalNumbers) {
  EXPECT_EQ(IsDecimalNumber(GetParam().text), GetParam().decimal) << GetParam().text;
}

// Among the rejects: "1,23" has a short group, "+4" a plus sign, "3." no fraction digits, ".5" no
// integer part, "1234,567" four digits before the first comma. Non-ASCII digits are not accepted
// either.
INSTANTIATE_TEST_SUITE_P(Cases, DecimalTest,
                         testing::Values(DecimalCase{"2", true}, DecimalCase{"-3", true},
                                         DecimalCase{"1,234", true}, DecimalCase{"12.50", true},
                                         DecimalCase{"1,234.5", true}, DecimalCase{"1234567", true},
                                         DecimalCase{"-1,234,567.0", true},
                                         DecimalCase{"1,23", false}, DecimalCase{"+4", false},
                                         DecimalCase{"3.", false}, DecimalCase{"10m0s", false},
                                         DecimalCase{"1.2.3", false}, DecimalCase{"", false},
                                         DecimalCase{"-", false}, DecimalCase{".5", false},
                                         DecimalCase{"1234,567", false}, DecimalCase{",123", false},
                                         DecimalCase{"1,234,", false}, DecimalCase{"1,,234", false},
                                         DecimalCase{"12%", false}, DecimalCase{"１２", false}));

// The header is left-aligned. Column 0 is centred, so "a" in width 4 gets 1 space left and 2
// right. Column 1 is right-aligned, so even the text "abc" sits at the right.
TEST(TableTest, AlignmentSettings) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeader({"Left", "Right"});
    t.SetHeaderAlignment(kAlignLeft);
    t.SetColumnAlignment({kAlignCenter, kAlignRight});
    t.Append({"a", "b"});
    t.Append({"42", "abc"});
  });
  EXPECT_EQ(got,
            "+------+-------+\n"
            "| LEFT | RIGHT |\n"
            "+------+-------+\n"
            "|  a   |     b |\n"
            "|  42  |   abc |\n"
            "+------+-------+\n");
}

// The one-entry list is shorter than the two-cell row, so printRow replaces it with the table's
// right alignment for both columns, and "x" ends up right-aligned.
TEST(TableTest, ShortColumnAlignmentListYieldsToTableAlignment) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeader({"Aaa", "Bbb"});
    t.SetHeaderAlignment(kAlignRight);
    t.SetAlignment(kAlignRight);
    t.SetColumnAlignment({kAlignLeft});
    t.Append({"x", "y"});
  });
  EXPECT_EQ(got,
            "+-----+-----+\n"
            "| AAA | BBB |\n"
            "+-----+-----+\n"
            "|   x |   y |\n"
            "+-----+-----+\n");
}

// "中文" measures 4 display columns, the same as NAME, so it fills the column; "中" takes 2 and is
// padded with 2 spaces.
TEST(TableTest, WideCharactersTakeTwoColumns) {
  const std::string got = Render(true, [](Table& t) {
    t.SetHeader({"Name"});
    t.Append({"中文"});
    t.Append({"中"});
  });
  EXPECT_EQ(got,
            "╭──────╮\n"
            "│ NAME │\n"
            "├──────┤\n"
            "│ 中文 │\n"
            "│ 中   │\n"
            "╰──────╯\n");
}

// printRow writes only the row's one cell and then the right edge, so the data line is shorter
// than the frame lines.
TEST(TableTest, ShortRowEndsItsLineEarly) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeader({"A", "B"});
    t.Append({"x"});
  });
  EXPECT_EQ(got,
            "+---+---+\n"
            "| A | B |\n"
            "+---+---+\n"
            "| x |\n"
            "+---+---+\n");
}

// The second Render rebuilds widths_ from the same cs_, so its bytes repeat the first.
TEST(TableTest, RenderingTwiceGivesTheSameOutput) {
  std::ostringstream out;
  Table t = NewWriter(out);
  t.SetRoundedStyle();
  t.SetHeader({"Name", "Time"});
  t.Append({"job1", "1h0m0s"});
  t.Render();
  const std::string first = out.str();
  t.Render();
  EXPECT_EQ(out.str(), first + first);
}

// The first cell is measured under the default 30, fits, and stays one line of width 9. After
// SetColWidth(4) the second cell wraps at 4 into two lines, but the column keeps width 9.
TEST(TableTest, SettingsActOnCellsAddedAfterThem) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeader({"A"});
    t.Append({"aaaa bbbb"});
    t.SetColWidth(4);
    t.Append({"cccc dddd"});
  });
  EXPECT_EQ(got,
            "+-----------+\n"
            "|     A     |\n"
            "+-----------+\n"
            "| aaaa bbbb |\n"
            "| cccc      |\n"
            "| dddd      |\n"
            "+-----------+\n");
}

// Unwrapped, the long text sets width 39: 41 dashes, and A with 20 spaces on each side. "x\ny"
// still splits at the newline into two lines, each padded with 38 spaces.
TEST(TableTest, AutoWrapOff) {
  const std::string got = Render(false, [](Table& t) {
    t.SetAutoWrapText(false);
    t.SetHeader({"A"});
    t.Append({"aaaaaaa bbbbbbb ccccccc ddddddd eeeeeee"});
    t.Append({"x\ny"});
  });
  const std::string dashes(41, '-');
  EXPECT_EQ(got, "+" + dashes + "+\n|" + std::string(20, ' ') + "A" + std::string(20, ' ') +
                     "|\n+" + dashes + "+\n| aaaaaaa bbbbbbb ccccccc ddddddd eeeeeee |\n| x" +
                     std::string(38, ' ') + " |\n| y" + std::string(38, ' ') + " |\n+" + dashes +
                     "+\n");
}

// Without reflow, "aa" and "b" are wrapped separately at width 2 and joined by a one-space line,
// which shows as a blank line inside the cell.
TEST(TableTest, ReflowOffKeepsParagraphsApartWithABlankLine) {
  const std::string got = Render(false, [](Table& t) {
    t.SetReflowDuringAutoWrap(false);
    t.SetHeader({"A"});
    t.Append({"aa\nb"});
  });
  EXPECT_EQ(got,
            "+----+\n"
            "| A  |\n"
            "+----+\n"
            "| aa |\n"
            "|    |\n"
            "| b  |\n"
            "+----+\n");
}

// The header text prints as given, and its width of 8 sets the column.
TEST(TableTest, AutoFormatHeadersOff) {
  const std::string got = Render(false, [](Table& t) {
    t.SetAutoFormatHeaders(false);
    t.SetHeader({"job_name"});
    t.Append({"x"});
  });
  EXPECT_EQ(got,
            "+----------+\n"
            "| job_name |\n"
            "+----------+\n"
            "| x        |\n"
            "+----------+\n");
}

// The minimum 6 seeds column 0 before any cell, so A is centred in 6 with 2 spaces left and 3
// right. The later minimum 0 leaves column 1 at width 1.
TEST(TableTest, ColMinWidth) {
  const std::string got = Render(false, [](Table& t) {
    t.SetColMinWidth(0, 6);
    t.SetHeader({"A", "B"});
    t.Append({"x", "y"});
    t.SetColMinWidth(1, 0);  // never narrows a column
  });
  EXPECT_EQ(got,
            "+--------+---+\n"
            "|   A    | B |\n"
            "+--------+---+\n"
            "| x      | y |\n"
            "+--------+---+\n");
}

// The line after row 1 uses middle junctions. The line after row 2 is the bottom, since no footer
// follows, and Render adds no extra bottom line.
TEST(TableTest, RowLine) {
  const std::string got = Render(true, [](Table& t) {
    t.SetRowLine(true);
    t.SetHeader({"A"});
    t.Append({"1"});
    t.Append({"2"});
  });
  EXPECT_EQ(got,
            "╭───╮\n"
            "│ A │\n"
            "├───┤\n"
            "│ 1 │\n"
            "├───┤\n"
            "│ 2 │\n"
            "╰───╯\n");
}

// With no line under the header, the header and the row are adjacent.
TEST(TableTest, HeaderLineOff) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeaderLine(false);
    t.SetHeader({"A"});
    t.Append({"1"});
  });
  EXPECT_EQ(got, "+---+\n| A |\n| 1 |\n+---+\n");
}

// Frame lines use the horizontal stroke at both switched-off ends, and text lines use a space. The
// top and bottom lines are gone, but the line under the header remains.
TEST(TableTest, NoBorders) {
  const std::string got = Render(false, [](Table& t) {
    t.SetBorder(false);
    t.SetHeader({"A", "B"});
    t.Append({"x", "y"});
  });
  EXPECT_EQ(got,
            "  A | B  \n"
            "----+----\n"
            "  x | y  \n");
}

struct BorderCase {
  Border border;
  std::string rendered;
};

class BorderTest : public testing::TestWithParam<BorderCase> {};

TEST_P(BorderTest, EdgesFollowTheirBorder) {
  const std::string got = Render(true, [](Table& t) {
    t.SetBorders(GetParam().border);
    t.SetHeader({"A", "B"});
    t.Append({"x", "y"});
  });
  EXPECT_EQ(got, GetParam().rendered);
}

// Designated initialisers leave every unnamed edge at its default of true.
INSTANTIATE_TEST_SUITE_P(Cases, BorderTest,
                         testing::Values(BorderCase{{.Left = false},
                                                    "────┬───╮\n"
                                                    "  A │ B │\n"
                                                    "────┼───┤\n"
                                                    "  x │ y │\n"
                                                    "────┴───╯\n"},
                                         BorderCase{{.Right = false},
                                                    "╭───┬────\n"
                                                    "│ A │ B  \n"
                                                    "├───┼────\n"
                                                    "│ x │ y  \n"
                                                    "╰───┴────\n"},
                                         BorderCase{{.Top = false, .Bottom = false},
                                                    "│ A │ B │\n"
                                                    "├───┼───┤\n"
                                                    "│ x │ y │\n"}));

// Cells are separated by the tab. The header's last separator is a space because the right border
// is off, while data cells always end with the padding. "j2" is padded to 4, and "345" sets width
// 3.
TEST(TableTest, NoWhiteSpaceWithPadding) {
  const std::string got = Render(false, [](Table& t) {
    t.SetBorder(false);
    t.SetNoWhiteSpace(true);
    t.SetTablePadding("\t");
    t.SetHeaderLine(false);
    t.SetHeaderAlignment(kAlignLeft);
    t.SetAlignment(kAlignLeft);
    t.SetHeader({"Name", "ID"});
    t.Append({"job1", "12"});
    t.Append({"j2", "345"});
  });
  EXPECT_EQ(got,
            "NAME\tID  \n"
            "job1\t12 \t\n"
            "j2  \t345\t\n");
}

// The row separator replaces the horizontal stroke, the centre separator every corner and
// junction, and the column separator the vertical stroke. Every line ends in "\r\n".
TEST(TableTest, NewLineAndSeparators) {
  const std::string got = Render(false, [](Table& t) {
    t.SetNewLine("\r\n");
    t.SetCenterSeparator("*");
    t.SetRowSeparator("=");
    t.SetColumnSeparator("!");
    t.SetHeader({"A"});
    t.Append({"1"});
  });
  EXPECT_EQ(got, "*===*\r\n! A !\r\n*===*\r\n! 1 !\r\n*===*\r\n");
}

// The thick/double mix fails, and the double-horizontal, regular-vertical frame from the first
// call stays in place.
TEST(TableTest, UnicodeStyle) {
  std::ostringstream out;
  Table t = NewWriter(out);
  ASSERT_TRUE(t.SetUnicodeHV(UnicodeLineStyle::kDouble, UnicodeLineStyle::kRegular));
  const auto failed = t.SetUnicodeHV(UnicodeLineStyle::kThick, UnicodeLineStyle::kDouble);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "unsupported combination of unicode line styles");
  t.SetHeader({"A"});
  t.Render();
  EXPECT_EQ(out.str(), "╒═══╕\n│ A │\n╞═══╡\n╘═══╛\n");
}

// Footer texts are titled like headers and centred, and "1.50" fills its width of 4. The line
// above the footer is the middle line Render draws because a footer exists.
TEST(TableTest, Footer) {
  const std::string got = Render(true, [](Table& t) {
    t.SetHeader({"Item", "Cost"});
    t.Append({"apple", "1.50"});
    t.SetFooter({"Total", "1.50"});
  });
  EXPECT_EQ(got,
            "╭───────┬──────╮\n"
            "│ ITEM  │ COST │\n"
            "├───────┼──────┤\n"
            "│ apple │ 1.50 │\n"
            "├───────┼──────┤\n"
            "│ TOTAL │ 1.50 │\n"
            "╰───────┴──────╯\n");
}

// The first footer cell is 5 blanks wide, plus margins and its space separator, so 9 comes after
// 10 spaces, centred in 4 with 1 space left and 2 right.
TEST(TableTest, FooterWithEmptyAndMissingCells) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeader({"Item", "Cost", "N"});
    t.Append({"apple", "1.50", "3"});
    t.SetFooter({"", "9"});
  });
  // The separator after an empty footer cell is a space; the missing third cell is empty too.
  EXPECT_EQ(got,
            "+-------+------+---+\n"
            "| ITEM  | COST | N |\n"
            "+-------+------+---+\n"
            "| apple | 1.50 | 3 |\n"
            "+-------+------+---+\n"
            "|          9   |    \n"
            "+-------+------+---+\n");
}

// ClearFooter drops S, so only T prints. With the bottom border off, printFooter draws the line
// above the footer itself and still closes the footer.
TEST(TableTest, FooterWithoutBottomBorder) {
  const std::string got = Render(false, [](Table& t) {
    t.SetBorders({.Bottom = false});
    t.SetHeader({"A"});
    t.Append({"1"});
    t.SetFooter({"S"});
    t.ClearFooter();
    t.SetFooter({"T"});
  });
  EXPECT_EQ(got, "+---+\n| A |\n+---+\n| 1 |\n+---+\n| T |\n+---+\n");
}

// The row line after the last row is a middle line because a footer follows. The bottom line then
// closes the footer.
TEST(TableTest, FooterAfterRowLines) {
  const std::string got = Render(true, [](Table& t) {
    t.SetRowLine(true);
    t.SetHeader({"A"});
    t.Append({"1"});
    t.SetFooter({"T"});
  });
  EXPECT_EQ(got, "╭───╮\n│ A │\n├───┤\n│ 1 │\n├───┤\n│ T │\n╰───╯\n");
}

TEST(TableTest, Caption) {
  const std::string got = Render(false, [](Table& t) {
    t.SetHeader({"A", "B"});
    t.Append({"1", "2"});
    t.SetCaption(true, "one two three four");
  });
  // Wrapped to 1 + 1 + 3 * 2 + 2 = 10 columns.
  EXPECT_EQ(got,
            "+---+---+\n"
            "| A | B |\n"
            "+---+---+\n"
            "| 1 | 2 |\n"
            "+---+---+\n"
            "one two\n"
            "three four\n");
  // The one-argument overload keeps the default caption text. With no rows, the bottom line
  // follows the header line directly.
  const std::string plain = Render(false, [](Table& t) {
    t.SetHeader({"A"});
    t.SetCaption(true);
  });
  // 1 + 3 + 2 = 6 columns, widened to the longer word.
  EXPECT_EQ(plain, "+---+\n| A |\n+---+\n+---+\nTable\ncaption.\n");
}

// Row 2 repeats x in column 0, and row 3 repeats 2 in column 1. Each merged cell prints blank, and
// the line above it has spaces instead of strokes over that column.
TEST(TableTest, MergedCellsWithRowLines) {
  const std::string got = Render(false, [](Table& t) {
    t.SetAutoMergeCells(true);
    t.SetRowLine(true);
    t.SetHeader({"A", "B"});
    t.AppendBulk({{"x", "1"}, {"x", "2"}, {"y", "2"}});
  });
  EXPECT_EQ(got,
            "+---+---+\n"
            "| A | B |\n"
            "+---+---+\n"
            "| x | 1 |\n"
            "+   +---+\n"
            "|   | 2 |\n"
            "+---+   +\n"
            "| y |   |\n"
            "+---+---+\n");
}

// Only column 1 may merge and there are no row lines, so merging shows only as blank cells.
TEST(TableTest, MergedCellsByColumnWithoutRowLines) {
  const std::string got = Render(true, [](Table& t) {
    t.SetAutoMergeCellsByColumnIndex({1});
    t.SetHeader({"A", "B"});
    t.AppendBulk({{"x", "1"}, {"x", "1"}, {"", ""}, {"", ""}});
  });
  // Column 0 does not merge; empty cells never merge.
  EXPECT_EQ(got,
            "╭───┬───╮\n"
            "│ A │ B │\n"
            "├───┼───┤\n"
            "│ x │ 1 │\n"
            "│ x │   │\n"
            "│   │   │\n"
            "│   │   │\n"
            "╰───┴───╯\n");
}

// With reflow off, "p\nq" becomes p, a blank line and q, whose full text is "p   q". Row 2 matches
// and prints blank on all three lines, while row 3's "p" differs and prints.
TEST(TableTest, MergedMultiLineCellsCompareTheirWholeText) {
  const std::string got = Render(false, [](Table& t) {
    t.SetAutoMergeCells(true);
    t.SetRowLine(true);
    t.SetReflowDuringAutoWrap(false);
    t.SetHeader({"A", "B"});
    t.Append({"p\nq", "1"});
    t.Append({"p\nq", "2"});
    t.Append({"p", "3"});
  });
  EXPECT_EQ(got,
            "+---+---+\n"
            "| A | B |\n"
            "+---+---+\n"
            "| p | 1 |\n"
            "|   |   |\n"
            "| q |   |\n"
            "+   +---+\n"
            "|   | 2 |\n"
            "|   |   |\n"
            "|   |   |\n"
            "+---+---+\n"
            "| p | 3 |\n"
            "+---+---+\n");
}

struct Job {
  std::string name;
  int nodes;
};

// SetStructs builds the header from the field names and one row per item. ClearRows drops both
// rows, so only the appended row prints: NODES sets width 5, and "3" is right-aligned as a number.
TEST(TableTest, StructsRowsAndClearing) {
  std::ostringstream out;
  Table t = NewWriter(out);
  t.SetStructs<Job>({{"a", 1}, {"bb", 12}},
                    {{"Name", [](const Job& j) { return j.name; }},
                     {"Nodes", [](const Job& j) { return std::to_string(j.nodes); }}});
  EXPECT_EQ(t.NumLines(), 2);
  t.ClearRows();
  EXPECT_EQ(t.NumLines(), 0);
  t.Append({"c", "3"});
  t.Render();
  EXPECT_EQ(out.str(),
            "+------+-------+\n"
            "| NAME | NODES |\n"
            "+------+-------+\n"
            "| c    |     3 |\n"
            "+------+-------+\n");
}

}  // namespace
}  // namespace varlo::textgrid
