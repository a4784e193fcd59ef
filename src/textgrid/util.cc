#include "textgrid/util.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/utf8.h"

namespace varlo::textgrid {
namespace {

constexpr char kEscape = '\x1b';

// A decoded unit: a code point, or a byte that starts no well-formed sequence.
struct Unit {
  std::int32_t code_point;  // -1 for an invalid byte
  std::size_t size;         // bytes consumed
};

Unit DecodeAt(std::string_view text, std::size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return {c, 1};
  utf8proc_int32_t cp = -1;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                  static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  if (n <= 0 || cp < 0) return {-1, 1};
  return {cp, static_cast<std::size_t>(n)};
}

// Width of each ASCII byte, taken once from utf8proc so that the fast path agrees with it.
const std::array<int, 128>& AsciiWidths() {
  static const std::array<int, 128> widths = [] {
    std::array<int, 128> w{};
    for (int c = 0; c < 128; ++c) w[c] = utf8proc_charwidth(c);
    return w;
  }();
  return widths;
}

int UnitWidth(const Unit& u) {
  if (u.code_point < 0) return 1;  // counted like U+FFFD
  const int w = utf8proc_charwidth(u.code_point);
  return w < 0 ? 0 : w;
}

// Code points below 0 stand for bytes that decode to nothing.
bool IsWhiteSpace(std::int32_t cp) {
  return cp >= 0 && platform::IsSpace(static_cast<char32_t>(cp));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AppendCodePoint(std::string& out, std::int32_t cp) {
  utf8proc_uint8_t buf[4];
  const auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string Repeat(std::string_view pad, int count) {
  std::string out;
  out.reserve(pad.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.append(pad);
  return out;
}

}  // namespace

int StringWidth(std::string_view text) {
  const auto& ascii = AsciiWidths();
  int width = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      width += ascii[c];
      ++pos;
      continue;
    }
    const Unit u = DecodeAt(text, pos);
    width += UnitWidth(u);
    pos += u.size;
  }
  return width;
}

std::size_t EscapeSequenceLength(std::string_view text, std::size_t pos) {
  // ESC "[" ( [0-9]{1,3} ( ";" [0-9]{1,3} )* )? [m|K]
  // The terminator cannot occur inside the number list, so the only candidate end is the first
  // byte after "[" that is neither a digit nor ";"; no backtracking is needed.
  if (pos + 2 >= text.size() || text[pos] != kEscape || text[pos + 1] != '[') return 0;
  std::size_t i = pos + 2;
  int digits = 0;
  bool need_digit = false;  // after ";" a number must follow
  while (i < text.size() && (IsDigit(text[i]) || text[i] == ';')) {
    if (text[i] == ';') {
      if (digits == 0) return 0;
      digits = 0;
      need_digit = true;
    } else {
      if (++digits > 3) return 0;
      need_digit = false;
    }
    ++i;
  }
  if (need_digit || i >= text.size()) return 0;
  const char end = text[i];
  if (end != 'm' && end != '|' && end != 'K') return 0;
  return i + 1 - pos;
}

std::string StripEscapeSequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t next = text.find(kEscape, pos);
    if (next == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, next - pos));
    const std::size_t n = EscapeSequenceLength(text, next);
    if (n == 0) {
      out.push_back(kEscape);
      pos = next + 1;
    } else {
      pos = next + n;
    }
  }
  return out;
}

int DisplayWidth(std::string_view text) {
  // Stripping joins the pieces around a sequence, and those can form one UTF-8 character, so
  // the width is taken of the stripped text as a whole rather than piece by piece.
  if (text.find(kEscape) == std::string_view::npos) return StringWidth(text);
  return StringWidth(StripEscapeSequences(text));
}

std::string_view TrimSpace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Unit u = DecodeAt(text, pos);
    if (!IsWhiteSpace(u.code_point)) {
      if (begin == text.size()) begin = pos;
      end = pos + u.size;
    }
    pos += u.size;
  }
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::string Title(std::string_view text) {
  // Code points, with an invalid byte kept as -1 - byte so that it can be written back as is.
  std::vector<std::int32_t> units;
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Unit u = DecodeAt(text, pos);
    units.push_back(u.code_point >= 0 ? u.code_point : -1 - static_cast<unsigned char>(text[pos]));
    pos += u.size;
  }
  for (auto& cp : units) {
    if (cp == '_') cp = ' ';
  }
  auto num_or_space = [](std::int32_t cp) { return (cp >= '0' && cp <= '9') || cp == ' '; };
  const std::size_t n = units.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (units[i] != '.') continue;
    const bool before_ok = i == 0 || num_or_space(units[i - 1]);
    const bool after_ok = i + 1 == n || num_or_space(units[i + 1]);
    if (!(before_ok && after_ok)) units[i] = ' ';
  }
  std::size_t first = 0;
  while (first < n && units[first] >= 0 && IsWhiteSpace(units[first])) ++first;
  std::size_t last = n;
  while (last > first && units[last - 1] >= 0 && IsWhiteSpace(units[last - 1])) --last;
  if (first == last) return text.empty() ? std::string() : std::string(" ");
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = first; i < last; ++i) {
    const std::int32_t cp = units[i];
    if (cp < 0) {
      out.push_back(static_cast<char>(-1 - cp));
    } else if (cp < 0x80) {
      out.push_back(cp >= 'a' && cp <= 'z' ? static_cast<char>(cp - 'a' + 'A')
                                           : static_cast<char>(cp));
    } else {
      AppendCodePoint(out, utf8proc_toupper(cp));
    }
  }
  return out;
}

std::string Pad(std::string_view text, std::string_view pad, int width) {
  const int gap = width - DisplayWidth(text);
  if (gap <= 0) return std::string(text);
  const int left = gap / 2;
  std::string out = Repeat(pad, left);
  out.append(text);
  out.append(Repeat(pad, gap - left));
  return out;
}

std::string PadRight(std::string_view text, std::string_view pad, int width) {
  const int gap = width - DisplayWidth(text);
  if (gap <= 0) return std::string(text);
  std::string out(text);
  out.append(Repeat(pad, gap));
  return out;
}

std::string PadLeft(std::string_view text, std::string_view pad, int width) {
  const int gap = width - DisplayWidth(text);
  if (gap <= 0) return std::string(text);
  std::string out = Repeat(pad, gap);
  out.append(text);
  return out;
}

}  // namespace varlo::textgrid
