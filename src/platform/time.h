// Points in time with the zone offset they were read or made in, as the
// batch systems report them and the JSON job form writes them.
#ifndef VARLO_PLATFORM_TIME_H_
#define VARLO_PLATFORM_TIME_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace varlo::platform {

struct Time {
  // Seconds since 1970-01-01T00:00:00Z. The zero Time is 0001-01-01T00:00:00Z.
  int64_t unix = kZeroUnix;
  int32_t nanos = 0;   // 0..999999999
  int32_t offset = 0;  // seconds east of UTC of the zone the time is shown in

  static constexpr int64_t kZeroUnix = -62135596800;

  bool IsZero() const { return unix == kZeroUnix && nanos == 0; }
  // Ordering is by instant; the zone does not matter.
  bool After(const Time& o) const {
    return unix != o.unix ? unix > o.unix : nanos > o.nanos;
  }
};

// The time in the machine's local zone (TZ honoured).
Time LocalTime(int64_t unix, int32_t nanos = 0);
Time Now();

// RFC 3339 with a fraction only when not zero (trailing zeros dropped), "Z"
// for offset 0. Fails for years outside 0..9999, which RFC 3339 cannot write.
Result<std::string> FormatRfc3339Nano(const Time& t);

// Reads "2006-01-02T15:04:05" (no zone) as a local time of this machine.
// Errors read like `parsing time "x" as "2006-01-02T15:04:05": cannot parse "x" as "2006"`.
Result<Time> ParseLocalDateTime(std::string_view text);

// Civil date helpers (proleptic Gregorian), exposed for other readers.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);

// --- RFC 3339 reading (the job entries that another machine's varlo wrote) ---

// Reads "2006-01-02T15:04:05Z07:00" with an optional fraction of up to nine
// digits after the seconds: the inverse of FormatRfc3339Nano. The offset is
// kept as written. Errors read like
// `parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006"`.
Result<Time> ParseRfc3339(std::string_view text);

}  // namespace varlo::platform

#endif  // VARLO_PLATFORM_TIME_H_
