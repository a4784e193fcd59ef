// Go's time.Duration text form: the parser behind walltimes in Beginfiles and
// clock pieces of batch-system listings, and the formatter of the job table.
// Both follow Go's time package exactly, so that texts written by Go tools and
// by us read and print alike.
#ifndef VARLO_PLATFORM_DURATION_H_
#define VARLO_PLATFORM_DURATION_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace varlo::platform {

// Parses a duration text such as "300ms", "-1.5h" or "2h45m" into nanoseconds.
// Syntax: an optional sign, then one or more decimal numbers, each with an
// optional fraction and a unit ("ns", "us", "µs" with U+00B5 or U+03BC, "ms",
// "s", "m", "h"); a bare "0" (signed or not) needs no unit. Fractions below one
// nanosecond are cut off. Errors, with the input quoted as Go's time package
// quotes it (bytes outside printable ASCII as \xNN):
//   time: invalid duration "<s>"        malformed text or out of int64 range
//   time: missing unit in duration "<s>"
//   time: unknown unit "<u>" in duration "<s>"
Result<int64_t> ParseGoDuration(std::string_view s);

// Formats nanoseconds as Go's Duration.String() does: "0s", "1.5µs", "100ms",
// "1h2m3.5s", "-1m0s". Below one second the largest fitting unit of ns, µs
// and ms is used with a fraction; from one second on, hours and minutes are
// written only when non-zero, followed by the seconds with their fraction
// (trailing zeros of the fraction dropped).
std::string GoDurationString(int64_t ns);

}  // namespace varlo::platform

#endif  // VARLO_PLATFORM_DURATION_H_
