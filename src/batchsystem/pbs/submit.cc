// Submission of a ready job script through qsub.
#include <string>
#include <string_view>
#include <vector>

#include "batchsystem/pbs/internal.h"
#include "batchsystem/pbs/pbs.h"
#include "platform/process.h"

namespace varlo::pbs {

using platform::Fail;
using platform::FailWrap;

namespace {

// The length of the separator at the front of s, or 0: Unicode white space
// (as the ASCII blanks, NEL, NO-BREAK SPACE and the Z-category spaces) or "=".
// Matching the UTF-8 bytes of these runes directly is safe because each starts
// with a lead byte, which no other rune's encoding contains.
size_t SeparatorLength(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  switch (b(0)) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case '=':
      return 1;
    case 0xC2:  // U+0085, U+00A0
      return s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
    case 0xE1:  // U+1680
      return s.size() >= 3 && b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;
    case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
      if (s.size() < 3) return 0;
      if (b(1) == 0x80) {
        const unsigned c = b(2);
        return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF ? 3 : 0;
      }
      return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;
    case 0xE3:  // U+3000
      return s.size() >= 3 && b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  size_t start = std::string_view::npos;
  while (i < line.size()) {
    size_t sep = SeparatorLength(line.substr(i));
    if (sep > 0) {
      if (start != std::string_view::npos) words.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
      i += sep;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  if (start != std::string_view::npos) words.push_back(line.substr(start));
  return words;
}

}  // namespace

std::string jobNameFromJobData(std::string_view script) {
  size_t start = 0;
  for (;;) {
    size_t nl = script.find('\n', start);
    auto words = Words(script.substr(start, nl - start));
    if (words.size() == 3 && words[0] == "#PBS" && words[1] == "-N") return std::string(words[2]);
    if (nl == std::string_view::npos) return "";
    start = nl + 1;
  }
}

// The name must be unique among all jobs PBS shows, not only the user's own:
// `varlo` finds jobs by name, and a second job of that name could not be told
// apart from the first.
platform::Status PBS::Submit(const std::string& job_script) {
  const std::string name = jobNameFromJobData(job_script);
  if (name.empty()) return Fail("job has no name");
  auto existing = FindJob(name);
  if (!existing) return FailWrap("find job", existing.error());
  if (*existing) return Fail("job with this name already exists");
  auto status = platform::RunWithInput({"qsub"}, job_script);
  if (!status) return FailWrap("execute qsub", status.error());
  return {};
}

}  // namespace varlo::pbs
