// The human-readable form of one JSON log line, as `varlo logs -f` prints it:
//
//   <time> <level> <stream> <message> <error=...> <key=value ...>
//
// The time is shown in the machine's local zone (TZ is honoured) as
// "2024-01-25 21:50:01", the level as a three-letter code ("INF", "ERR", ...),
// then the stream and the message, then every other key except "caller", sorted
// by key in byte order with "error" moved to the front. A part whose text is
// empty is left out. Numbers are shown by their literal exactly as written
// (1.50 stays 1.50). Only the first JSON value of the line is read; text after
// it is ignored. The literal null counts as an object without keys.
//
// Values of unexpected kinds: a missing or null time or stream shows "<nil>";
// a time that the C library cannot place in the local zone shows its literal;
// a level that is a number, true, false, an array or an object shows the first
// three characters of its text in upper case; a message or stream of those
// kinds shows its compact JSON text. Field values that are arrays or objects
// show as compact JSON with sorted keys and "<", ">", "&" escaped.
//
// With colour, parts and fields are wrapped in ANSI SGR sequences
// ("\x1b[<n>m" ... "\x1b[0m"): time 90, levels by severity (error, fatal and
// panic also bold), field names 36, the error value 31. Without colour every
// part is its bare text. Callers decide colour (NO_COLOR is read by them).
//
// These functions are pure apart from reading the local time zone, and safe
// to call from several threads.
#ifndef VARLO_PLATFORM_CONSOLE_H_
#define VARLO_PLATFORM_CONSOLE_H_

#include <string>
#include <string_view>

namespace varlo::platform {

// Appends the console form of `line` followed by "\n" to `*out` and returns
// true. Returns false, leaving `*out` untouched, when `line` does not begin
// with a complete JSON value or that value is neither an object nor null.
bool AppendConsoleLine(std::string_view line, bool color, std::string* out);

// The text to print for one followed line, always ending in "\n": the console
// form where `line` is a JSON object, otherwise `line` unchanged (an empty
// line stays empty).
std::string FormatConsoleLine(std::string_view line, bool color);

// Appends `s` as a field value is shown: unchanged when it consists only of
// the characters "!" to "~" other than '"' and '\\' (or is empty), otherwise
// double-quoted with backslash escapes (\a \b \t \n \v \f \r, \xhh for other
// control bytes and bytes that are not valid UTF-8, \uhhhh or \Uhhhhhhhh for
// non-printable characters; printable non-ASCII characters stay as they are).
void AppendFieldString(std::string_view s, std::string* out);

}  // namespace varlo::platform

#endif  // VARLO_PLATFORM_CONSOLE_H_
