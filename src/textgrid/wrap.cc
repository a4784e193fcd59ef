#include "textgrid/wrap.h"

#include <cstdint>

#include "textgrid/util.h"

namespace varlo::textgrid {
namespace {

constexpr std::int64_t kStartingCost = 2147483647;

// The minimal-raggedness search on word widths alone. Returns, for each line in order, the
// index one past its last word.
std::vector<std::size_t> BreakLines(const std::vector<int>& widths, int space_width, int limit,
                                    int penalty) {
  const std::size_t n = widths.size();
  if (n == 0) return {};
  // Prefix sums stand in for a table of all n x n line widths: same numbers, linear memory.
  std::vector<std::int64_t> prefix(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + widths[i];
  const auto length = [&](std::size_t i, std::size_t j) {
    return prefix[j + 1] - prefix[i] +
           static_cast<std::int64_t>(space_width) * static_cast<std::int64_t>(j - i);
  };
  // Once a line is over the limit, longer ones only cost more; stopping there is exact as long
  // as widths grow with j and no cost is negative.
  const bool can_stop_early = space_width >= 0 && penalty >= 0;
  const std::int64_t lim = limit;

  std::vector<std::int64_t> cost(n, 0);
  std::vector<std::size_t> next(n, 0);
  for (std::size_t i = n; i-- > 0;) {
    if (length(i, n - 1) <= lim) {
      cost[i] = 0;
      next[i] = n;
      continue;
    }
    std::int64_t best = kStartingCost;
    std::size_t best_next = i + 1;
    for (std::size_t j = i + 1; j < n; ++j) {
      const std::int64_t len = length(i, j - 1);
      const std::int64_t d = lim - len;
      std::int64_t c = d * d + cost[j];
      if (len > lim) c += penalty;
      if (c < best) {  // strictly: among equal costs the earliest break stays
        best = c;
        best_next = j;
      }
      if (can_stop_early && len > lim && d * d + penalty >= best) break;
    }
    cost[i] = best;
    next[i] = best_next;
  }

  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < n; i = next[i]) ends.push_back(next[i]);
  return ends;
}

}  // namespace

std::vector<std::vector<std::string>> WrapWords(const std::vector<std::string>& words,
                                                int space_width, int limit, int penalty) {
  std::vector<int> widths;
  widths.reserve(words.size());
  for (const auto& w : words) widths.push_back(StringWidth(w));
  std::vector<std::vector<std::string>> lines;
  std::size_t start = 0;
  for (std::size_t end : BreakLines(widths, space_width, limit, penalty)) {
    lines.emplace_back(words.begin() + static_cast<std::ptrdiff_t>(start),
                       words.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
  }
  return lines;
}

WrappedText WrapString(std::string_view text, int limit) {
  // Words are views into `text`, split at every space or line break; a line is then the
  // stretch of text from its first word to its last, with each break turned into a space.
  std::vector<std::string_view> words;
  std::vector<int> widths;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ' || text[i] == '\n') {
      words.push_back(text.substr(start, i - start));
      widths.push_back(StringWidth(words.back()));
      if (widths.back() > limit) limit = widths.back();
      start = i + 1;
    }
  }
  WrappedText out{{}, limit};
  std::size_t first = 0;
  for (std::size_t end : BreakLines(widths, 1, limit, kDefaultPenalty)) {
    const std::size_t from = static_cast<std::size_t>(words[first].data() - text.data());
    const std::size_t to =
        static_cast<std::size_t>(words[end - 1].data() - text.data()) + words[end - 1].size();
    std::string line(text.substr(from, to - from));
    for (char& c : line) {
      if (c == '\n') c = ' ';
    }
    out.lines.push_back(std::move(line));
    first = end;
  }
  return out;
}

}  // namespace varlo::textgrid
