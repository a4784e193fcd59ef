// UTF-8 decoding with the strictness of Go's unicode/utf8: overlong forms,
// surrogates and values beyond U+10FFFF are invalid, byte by byte.
#ifndef VARLO_PLATFORM_UTF8_H_
#define VARLO_PLATFORM_UTF8_H_

#include <cstddef>
#include <string_view>

namespace varlo::platform {

// Decodes one UTF-8 sequence at s[pos]. Returns the code point and its length;
// an invalid or truncated sequence (overlong forms and surrogates included)
// yields U+FFFD with length 1, so every bad byte is reported on its own.
struct Rune {
  char32_t code;
  size_t width;
  bool valid;
};
Rune DecodeRune(std::string_view s, size_t pos);

// Go's unicode.IsSpace: the ASCII blanks, NEL, NBSP and the Unicode space
// separators.
bool IsSpace(char32_t c);

}  // namespace varlo::platform

#endif  // VARLO_PLATFORM_UTF8_H_
