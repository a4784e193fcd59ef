// Breaking text into lines of bounded display width with minimal raggedness.
#ifndef VARLO_TEXTGRID_WRAP_H_
#define VARLO_TEXTGRID_WRAP_H_

#include <string>
#include <string_view>
#include <vector>

namespace varlo::textgrid {

// Cost added for every line wider than the limit when WrapString breaks a paragraph.
inline constexpr int kDefaultPenalty = 100000;

struct WrappedText {
  std::vector<std::string> lines;
  int limit;  // the limit actually used: raised to the widest word where that is wider
};

// Wraps one paragraph. Line breaks in `text` count as spaces; the text is split at every single
// space, so runs of spaces and spaces at the ends survive as empty words and come back when the
// words of a line are joined again. Word widths are raw (StringWidth): escape sequences count.
// No word is ever split; the limit is raised to fit the widest one. An empty text gives one
// empty line.
WrappedText WrapString(std::string_view text, int limit);

// Breaks `words` into lines, each a run of consecutive words, minimising the sum over all lines
// but the last of (limit - line width)^2, plus `penalty` for each line wider than the limit. A
// line's width is the raw widths of its words plus `space_width` per gap. Among settings of equal
// cost the earliest break wins. Every search starts from the cost 2^31 - 1; where no break beats
// it (a last word wider than the limit, or limits in the tens of thousands) the word stands on a
// line of its own. No words give no lines.
// Time grows with words x words-per-line, memory with the number of words.
std::vector<std::vector<std::string>> WrapWords(const std::vector<std::string>& words,
                                                int space_width, int limit, int penalty);

}  // namespace varlo::textgrid

#endif  // VARLO_TEXTGRID_WRAP_H_
