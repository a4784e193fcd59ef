// JSON string writers. Two escaping flavours exist because two peers read
// them: job entries and monitoring targets are read back by web-facing JSON
// consumers (HTML-safe), while log lines are meant to stay readable in a file.
#ifndef VARLO_PLATFORM_JSON_H_
#define VARLO_PLATFORM_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace varlo::platform {

// Appends s as a quoted JSON string: '"' and '\' escaped, \n \r \t, other
// bytes below 0x20 as \u00xx, '<' '>' '&' as \u003c \u003e \u0026, U+2028 and
// U+2029 escaped, invalid UTF-8 as \ufffd, everything else verbatim.
void AppendJsonStringHtmlSafe(std::string& out, std::string_view s);

// Appends s as a quoted JSON string for log lines: '"' and '\' escaped, bytes
// 8 9 10 12 13 as \b \t \n \f \r, other bytes below 0x20 as \u00xx, invalid
// UTF-8 as \ufffd, everything else ('<', '&', '/' included) verbatim.
void AppendJsonStringLog(std::string& out, std::string_view s);

}  // namespace varlo::platform

#endif  // VARLO_PLATFORM_JSON_H_
