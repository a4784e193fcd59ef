/*
 * Decodes UTF-8 one sequence at a time into a Rune and tests code points for whitespace.
 * DecodeRune needs pos below s.size(). It rejects bad lead bytes, missing or malformed
 * continuation bytes, overlong forms, surrogates and values past U+10FFFF, each with width 1.
 */
#include "platform/utf8.h"

namespace varlo::platform {

Rune DecodeRune(std::string_view s, size_t pos) {
  constexpr Rune kBad{0xFFFD, 1, false};
  auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  size_t need;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kBad;
  }
  // The last continuation byte sits at pos + need and must be inside s, so a sequence cut off at
  // the end of s is invalid.
  if (pos + need >= s.size()) return kBad;
  for (size_t i = 1; i <= need; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return kBad;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kBad;
  return {cp, need + 1, true};
}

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

}  // namespace varlo::platform
