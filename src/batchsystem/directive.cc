/*
 * Splits script lines into directive words and finds the job name that a line such as "#SBATCH -J
 * name" declares. DirectiveJobName walks the script one line at a time and hands each line to
 * DirectiveWords, which decodes UTF-8, so multibyte white space separates words too.
 */
#include "batchsystem/directive.h"

#include <algorithm>

#include "platform/utf8.h"

namespace varlo::batchsystem {

std::vector<std::string_view> DirectiveWords(std::string_view line) {
  constexpr size_t kMaxWords = 4;
  std::vector<std::string_view> words;
  size_t i = 0;
  size_t start = std::string_view::npos;
  // Stopping at four words bounds the work on a long line, since any fourth word already rules the
  // line out.
  while (i < line.size() && words.size() < kMaxWords) {
    // A byte that starts no valid sequence is a character of its own, never
    // a separator.
    const platform::Rune r = platform::DecodeRune(line, i);
    const bool separator = r.valid && (r.code == '=' || platform::IsSpace(r.code));
    if (separator && start != std::string_view::npos) {
      words.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!separator && start == std::string_view::npos) {
      start = i;
    }
    i += r.width;
  }
  // A word that runs to the end of the line is kept only while fewer than four were found.
  if (start != std::string_view::npos && words.size() < kMaxWords) {
    words.push_back(line.substr(start));
  }
  return words;
}

std::string DirectiveJobName(std::string_view script, std::string_view prefix,
                             std::initializer_list<std::string_view> flags) {
  size_t pos = 0;
  for (;;) {
    const size_t nl = script.find('\n', pos);
    const std::string_view line = script.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    const auto words = DirectiveWords(line);
    // For example, "#PBS -N run1" gives three words and matches, while "#PBS -N run1 x" gives four
    // and is passed over.
    if (words.size() == 3 && words[0] == prefix &&
        std::find(flags.begin(), flags.end(), words[1]) != flags.end()) {
      return std::string(words[2]);
    }
    if (nl == std::string_view::npos) return "";
    pos = nl + 1;
  }
}

}  // namespace varlo::batchsystem
