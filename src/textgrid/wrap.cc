#include "textgrid/wrap.h"

#include <cstdint>

#include "textgrid/util.h"

namespace varlo::textgrid {
namespace {

constexpr std::int64_t kStartingCost = 2147483647;

}  // namespace

std::vector<std::vector<std::string>> WrapWords(const std::vector<std::string>& words,
                                                int space_width, int limit, int penalty) {
  const std::size_t n = words.size();
  if (n == 0) return {};
  // Prefix sums stand in for the n x n table of line widths: same numbers, linear memory.
  std::vector<std::int64_t> prefix(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + StringWidth(words[i]);
  const auto length = [&](std::size_t i, std::size_t j) {
    return prefix[j + 1] - prefix[i] + static_cast<std::int64_t>(space_width) *
                                           static_cast<std::int64_t>(j - i);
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
      if (c < best) {
        best = c;
        best_next = j;
      }
      if (can_stop_early && len > lim && d * d + penalty >= best) break;
    }
    cost[i] = best;
    next[i] = best_next;
  }

  std::vector<std::vector<std::string>> lines;
  for (std::size_t i = 0; i < n; i = next[i]) {
    lines.emplace_back(words.begin() + static_cast<std::ptrdiff_t>(i),
                       words.begin() + static_cast<std::ptrdiff_t>(next[i]));
  }
  return lines;
}

WrappedText WrapString(std::string_view text, int limit) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ' || text[i] == '\n') {
      words.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  for (const auto& w : words) {
    const int width = StringWidth(w);
    if (width > limit) limit = width;
  }
  WrappedText out{{}, limit};
  for (const auto& line : WrapWords(words, 1, limit, kDefaultPenalty)) {
    std::string joined;
    for (std::size_t k = 0; k < line.size(); ++k) {
      if (k > 0) joined.push_back(' ');
      joined.append(line[k]);
    }
    out.lines.push_back(std::move(joined));
  }
  return out;
}

}  // namespace varlo::textgrid
