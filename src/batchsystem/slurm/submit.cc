// Submission of a ready job script, and the name line it must carry.
#include <cstdint>

#include "batchsystem/slurm/internal.h"
#include "batchsystem/slurm/slurm.h"
#include "platform/process.h"

namespace varlo::slurm {

using platform::Fail;
using platform::FailWrap;
using platform::Status;

namespace {

// Go's unicode.IsSpace: the ASCII blanks, NEL, NBSP and the Unicode space
// separators. A carriage return counts, so CRLF scripts read the same.
bool IsSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the UTF-8 character at s[*i] and advances *i past it. A byte that
// does not start a valid sequence is one character of its own, never a blank.
char32_t NextChar(std::string_view s, size_t* i) {
  const auto b0 = static_cast<unsigned char>(s[*i]);
  auto cont = [&](size_t k) {
    return *i + k < s.size() && (static_cast<unsigned char>(s[*i + k]) & 0xC0) == 0x80;
  };
  auto byte = [&](size_t k) { return static_cast<char32_t>(s[*i + k] & 0x3F); };
  char32_t c = 0xFFFD;
  size_t len = 1;
  if (b0 < 0x80) {
    c = b0;
  } else if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
    c = (static_cast<char32_t>(b0 & 0x1F) << 6) | byte(1);
    len = 2;
  } else if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
    char32_t v = (static_cast<char32_t>(b0 & 0x0F) << 12) | (byte(1) << 6) | byte(2);
    if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
      c = v;
      len = 3;
    }
  } else if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
    char32_t v =
        (static_cast<char32_t>(b0 & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    if (v >= 0x10000 && v <= 0x10FFFF) {
      c = v;
      len = 4;
    }
  }
  *i += len;
  return c;
}

// The words of a line: maximal runs of characters that are neither blanks
// nor '='. Stops after four words, which already disqualify the line.
std::vector<std::string_view> NameLineWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  size_t start = std::string_view::npos;
  while (i < line.size() && words.size() < 4) {
    const size_t at = i;
    const char32_t c = NextChar(line, &i);
    const bool separator = c == '=' || IsSpace(c);
    if (separator && start != std::string_view::npos) {
      words.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!separator && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos && words.size() < 4) words.push_back(line.substr(start));
  return words;
}

}  // namespace

std::string jobNameFromJobData(std::string_view script) {
  size_t pos = 0;
  for (;;) {
    const size_t nl = script.find('\n', pos);
    const std::string_view line = script.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    const auto words = NameLineWords(line);
    if (words.size() == 3 && words[0] == "#SBATCH" &&
        (words[1] == "-J" || words[1] == "--job-name")) {
      return std::string(words[2]);
    }
    if (nl == std::string_view::npos) return "";
    pos = nl + 1;
  }
}

Status Slurm::Submit(const std::string& job_script) {
  const std::string name = jobNameFromJobData(job_script);
  if (name.empty()) return Fail("job has no name");
  auto found = FindJob(name);
  if (!found) return FailWrap("find job", found.error());
  if (*found) return Fail("job with this name already exists");
  if (auto st = platform::RunWithInput({"sbatch"}, job_script); !st) {
    return FailWrap("execute sbatch", st.error());
  }
  return {};
}

}  // namespace varlo::slurm
