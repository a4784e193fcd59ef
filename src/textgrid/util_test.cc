#include "textgrid/util.h"

#include <gtest/gtest.h>

#include <string>

namespace varlo::textgrid {
namespace {

struct WidthCase {
  std::string text;
  int width;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class DisplayWidthTest : public testing::TestWithParam<WidthCase> {};

TEST_P(DisplayWidthTest, CountsTerminalColumns) {
  EXPECT_EQ(DisplayWidth(GetParam().text), GetParam().width)
      << testing::PrintToString(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayWidthTest,
    testing::Values(WidthCase{"", 0}, WidthCase{"abc", 3},
                    // Colour and reset sequences are not counted.
                    WidthCase{"\x1b[31mred\x1b[0m", 3}, WidthCase{"\x1b[1;31;40mred\x1b[K", 3},
                    WidthCase{"\x1b[mx\x1b[|", 1},
                    // A four-digit number is no sequence: ESC counts 0, "[1234m" counts 6.
                    WidthCase{"\x1b[1234mred", 9},
                    // A ";" must be followed by a number; "[31;m" stays text.
                    WidthCase{"\x1b[31;mx", 6},
                    // Removal is one pass: the ESC before a removed sequence and the text after it
                    // do not form a new sequence.
                    WidthCase{"\x1b\x1b[0m[0m", 3},
                    // Wide East Asian characters take two columns, combining marks none.
                    WidthCase{"中文", 4}, WidthCase{"ｆｕｌｌ", 8}, WidthCase{"e\u0301", 1},
                    WidthCase{"╭─╮", 3},
                    // Invalid UTF-8: one column per byte that starts no character.
                    WidthCase{"\xff", 1}, WidthCase{"a\xe4\xb8", 3}, WidthCase{"\xed\xa0\x80", 3}));

TEST(StringWidthTest, CountsEscapeSequencesAsText) {
  EXPECT_EQ(StringWidth("\x1b[31mred\x1b[0m"), 10);
  EXPECT_EQ(StringWidth("中a"), 3);
}

TEST(EscapeSequenceLengthTest, MatchesOnlyTheSequenceForm) {
  const std::string text = "a\x1b[1;31mb\x1b[5;x\x1b[999K";
  EXPECT_EQ(EscapeSequenceLength(text, 0), 0u);
  EXPECT_EQ(EscapeSequenceLength(text, 1), 7u);
  EXPECT_EQ(EscapeSequenceLength(text, 9), 0u);
  EXPECT_EQ(EscapeSequenceLength(text, 14), 6u);
  EXPECT_EQ(EscapeSequenceLength("\x1b[", 0), 0u);
  EXPECT_EQ(EscapeSequenceLength("\x1b[;1m", 0), 0u);
  EXPECT_EQ(StripEscapeSequences(text), "ab\x1b[5;x");
}

TEST(TrimSpaceTest, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(TrimSpace(" \t42\n"), "42");
  EXPECT_EQ(TrimSpace("\u00a0a b\u3000"), "a b");
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace(""), "");
}

struct TitleCase {
  std::string in;
  std::string out;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << testing::PrintToString(c.in); }

class TitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(TitleTest, FormatsHeaderText) { EXPECT_EQ(Title(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleTest,
    testing::Values(TitleCase{"Name", "NAME"}, TitleCase{"job_name", "JOB NAME"},
                    TitleCase{"x1.2", "X1.2"}, TitleCase{"a.b", "A B"}, TitleCase{"_id_", "ID"},
                    TitleCase{"___", " "}, TitleCase{"", ""}, TitleCase{"   ", " "},
                    TitleCase{".5", ".5"}, TitleCase{"5.", "5."}, TitleCase{"v.2", "V 2"},
                    TitleCase{"2.v", "2 V"},
                    // "_" is replaced first, so it counts as a space for a neighbouring point.
                    TitleCase{"1._2", "1. 2"},
                    // Points are decided left to right: the first becomes a space, which then
                    // lets the second stand.
                    TitleCase{"1..2", "1 .2"}, TitleCase{" state ", "STATE"},
                    TitleCase{"café_ø", "CAFÉ Ø"}, TitleCase{"\xff_x", "\xff X"}));

struct PadCase {
  std::string text;
  int width;
  std::string center;
  std::string right;  // PadRight: text on the left
  std::string left;   // PadLeft: text on the right
};

void PrintTo(const PadCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class PadTest : public testing::TestWithParam<PadCase> {};

TEST_P(PadTest, AlignsToWidth) {
  const PadCase& c = GetParam();
  EXPECT_EQ(Pad(c.text, " ", c.width), c.center);
  EXPECT_EQ(PadRight(c.text, " ", c.width), c.right);
  EXPECT_EQ(PadLeft(c.text, " ", c.width), c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, PadTest,
                         testing::Values(PadCase{"ab", 5, " ab  ", "ab   ", "   ab"},
                                         PadCase{"abcdef", 5, "abcdef", "abcdef", "abcdef"},
                                         PadCase{"ab", 2, "ab", "ab", "ab"},
                                         PadCase{"ab", 8, "   ab   ", "ab      ", "      ab"},
                                         PadCase{"", 3,
                                                 " "
                                                 "  ",
                                                 "   ", "   "},
                                         PadCase{"中", 5, " 中  ", "中   ", "   中"},
                                         PadCase{"\x1b[31mab\x1b[0m", 3, "\x1b[31mab\x1b[0m ",
                                                 "\x1b[31mab\x1b[0m ", " \x1b[31mab\x1b[0m"}));

TEST(PadTest, RepeatsPadTextByCount) {
  EXPECT_EQ(Pad("x", "ab", 4), "abxabab");
  EXPECT_EQ(PadRight("x", "-", 3), "x--");
  EXPECT_EQ(PadLeft("x", "中", 3), "中中x");
}

}  // namespace
}  // namespace varlo::textgrid
