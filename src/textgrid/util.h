// Measuring, formatting and padding text for a terminal.
//
// Widths are terminal columns, summed per code point with utf8proc_charwidth (wide East Asian
// characters count 2, combining marks and control characters 0, ambiguous-width characters 1).
// Invalid UTF-8 is never rejected: every byte that does not begin a well-formed sequence counts
// as one column, as if it were U+FFFD, and decoding resumes at the next byte.
#ifndef VARLO_TEXTGRID_UTIL_H_
#define VARLO_TEXTGRID_UTIL_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace varlo::textgrid {

// Columns occupied by `text`, counting escape sequences as printed characters. This is the raw
// measure the word wrapper uses.
int StringWidth(std::string_view text);

// Columns occupied by `text` once every colour/erase sequence is removed. A sequence is ESC "["
// then optionally numbers of one to three digits separated by ";", then one of 'm', '|' or 'K'.
// Anything else after ESC (a four-digit number, say) is not a sequence and is measured as text.
// Removal is one left-to-right pass: pieces that meet after a removal are not matched again.
int DisplayWidth(std::string_view text);

// Length in bytes of the colour/erase sequence starting at text[pos], or 0 when none starts
// there.
std::size_t EscapeSequenceLength(std::string_view text, std::size_t pos);

// `text` with every colour/erase sequence removed (one pass, as in DisplayWidth).
std::string StripEscapeSequences(std::string_view text);

// `text` without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view text);

// A header text as printed: "_" becomes a space; "." becomes a space unless it has a digit or
// a space (or the text's edge) on both sides, so "1.5" keeps its point and "a.b" loses it; the
// result is trimmed and upper-cased (simple case mapping). A text that trims to nothing but was
// not empty becomes one space, so a blank header line stays a line.
// The "." rule is applied left to right on the text after the "_" replacement, so a point that
// has just become a space counts as a space for the point after it ("1..2" gives "1 .2").
// Bytes that are not valid UTF-8 pass through unchanged.
std::string Title(std::string_view text);

// Centres `text` in `width` columns: the smaller half of the gap, in copies of `pad`, goes left.
// A text as wide as `width` or wider is returned unchanged, never cut. `pad` is repeated by
// count, not by width.
std::string Pad(std::string_view text, std::string_view pad, int width);

// Left-aligns `text` in `width` columns by appending copies of `pad`.
std::string PadRight(std::string_view text, std::string_view pad, int width);

// Right-aligns `text` in `width` columns by prepending copies of `pad`.
std::string PadLeft(std::string_view text, std::string_view pad, int width);

}  // namespace varlo::textgrid

#endif  // VARLO_TEXTGRID_UTIL_H_
