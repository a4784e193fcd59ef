/*
 * Converts between Unix seconds and proleptic Gregorian dates with integer arithmetic only, writes
 * a Time as RFC 3339, and reads two fixed layouts. ParseLocalDateTime takes its offset from the
 * machine zone through mktime and localtime_r. ParseRfc3339 takes the offset from the text and
 * does the date arithmetic itself. Both parsers check the layout first, then reject trailing text,
 * and only then range-check the fields, so a malformed string never reports a range error.
 */
#include "platform/time.h"

#include <time.h>

#include <fmt/format.h>

namespace varlo::platform {

// Counts days from 1970-01-01. For example, (1970,1,1): y becomes 1969, era 4, yoe 369, doy 306,
// doe 135080, and 4*146097+135080-719468 is 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end of the year and does not shift
  // any month's start.
  y -= m <= 2;
  // Subtracting 399 first makes the division floor for negative years, keeping yoe in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months are renumbered from March as 0, and (153*mp+2)/5 is the number of days before month mp.
  // January is mp 10, which gives 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 Gregorian years; subtracting 719468 moves day 0 from
  // 0000-03-01 to 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

namespace {

struct Civil {
  int64_t y;
  unsigned m, d;
};

// Inverse of DaysFromCivil. Day 0 gives doe 135080, yoe 369, doy 306, mp 10, so the result is
// month 1, day 1, and year 1969+1, which is 1970.
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// Division rounded toward minus infinity. For example, FloorDiv(-1, 86400) is 0-1 = -1, so the
// time of day stays in 0..86399 before 1970.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Time LocalTime(int64_t unix, int32_t nanos) {
  time_t t = static_cast<time_t>(unix);
  struct tm tm;
  localtime_r(&t, &tm);
  // tm_gmtoff is the offset in force at that instant, so summer time is reflected.
  return Time{unix, nanos, static_cast<int32_t>(tm.tm_gmtoff)};
}

Time Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return LocalTime(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec));
}

Result<std::string> FormatRfc3339Nano(const Time& t) {
  // Example with Time{1706219401, 500000000, 3600}: local is 1706223001, days is 19747, and secs
  // is 82201, which is 22:50:01.
  int64_t local = t.unix + t.offset;
  int64_t days = FloorDiv(local, 86400);
  int64_t secs = local - days * 86400;
  Civil c = CivilFromDays(days);
  // Four-digit years only; the check is made on the local date, after the offset is applied.
  if (c.y < 0 || c.y > 9999) {
    return Fail(fmt::format("Time.MarshalJSON: year outside of range [0,9999]"));
  }
  std::string s = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.y, c.m, c.d, secs / 3600,
                              (secs % 3600) / 60, secs % 60);
  if (t.nanos != 0) {
    // Nine digits with trailing zeros cut, so 500000000 becomes ".5" and 123 becomes ".000000123".
    std::string frac = fmt::format("{:09}", t.nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    s += "." + frac;
  }
  if (t.offset == 0) {
    s += "Z";
  } else {
    int32_t off = t.offset < 0 ? -t.offset : t.offset;
    // Only hours and minutes of the offset are written, so any leftover seconds of the offset are
    // not shown. For example, -9000 becomes "-02:30".
    s += fmt::format("{}{:02}:{:02}", t.offset < 0 ? '-' : '+', off / 3600, (off % 3600) / 60);
  }
  return s;
}

Result<Time> ParseLocalDateTime(std::string_view text) {
  static constexpr std::string_view kLayout = "2006-01-02T15:04:05";
  auto fail = [&](std::string_view elem, std::string_view rest) {
    return Fail(fmt::format("parsing time \"{}\" as \"{}\": cannot parse \"{}\" as \"{}\"", text,
                            kLayout, rest, elem));
  };
  // Fixed layout: field start, width, layout element; separators between.
  struct Field {
    size_t pos, width;
    std::string_view elem;
  };
  static constexpr Field kFields[] = {{0, 4, "2006"},  {5, 2, "01"},  {8, 2, "02"},
                                     {11, 2, "15"}, {14, 2, "04"}, {17, 2, "05"}};
  // Each separator is checked just before the field that follows it, so a wrong separator is
  // reported before the next field's digits.
  static constexpr std::pair<size_t, char> kSeps[] = {{4, '-'}, {7, '-'}, {10, 'T'}, {13, ':'}, {16, ':'}};
  int64_t v[6] = {};
  size_t sep = 0;
  for (int i = 0; i < 6; ++i) {
    const Field& f = kFields[i];
    if (i > 0) {
      auto [pos, ch] = kSeps[sep++];
      if (text.size() <= pos || text[pos] != ch) {
        // The unparsed rest starts at the separator, so "2024-01-25 21:50:01" reports " 21:50:01"
        // as "T".
        return fail(kLayout.substr(pos, 1), text.substr(std::min(pos, text.size())));
      }
    }
    // Input that is too short reports the rest from the field's start, clamped so the substr stays
    // in bounds.
    if (text.size() < f.pos + f.width) return fail(f.elem, text.substr(std::min(f.pos, text.size())));
    for (size_t k = 0; k < f.width; ++k) {
      char ch = text[f.pos + k];
      if (ch < '0' || ch > '9') return fail(f.elem, text.substr(f.pos));
      v[i] = v[i] * 10 + (ch - '0');
    }
  }
  // Trailing text is rejected before any range check.
  if (text.size() > 19) {
    return Fail(fmt::format("parsing time \"{}\": extra text: \"{}\"", text, text.substr(19)));
  }
  static constexpr unsigned kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  auto range = [&](std::string_view what) {
    return Fail(fmt::format("parsing time \"{}\": {} out of range", text, what));
  };
  if (v[1] < 1 || v[1] > 12) return range("month");
  bool leap = (v[0] % 4 == 0 && v[0] % 100 != 0) || v[0] % 400 == 0;
  // February is listed as 29 days and loses one in common years, so 2023-02-29 fails as "day".
  unsigned mdays = kMonthDays[v[1] - 1] - (v[1] == 2 && !leap ? 1 : 0);
  if (v[2] < 1 || v[2] > mdays) return range("day");
  // Fields are digits only and never negative, so only the upper bounds need checking.
  if (v[3] > 23) return range("hour");
  if (v[4] > 59) return range("minute");
  if (v[5] > 59) return range("second");
  // mktime resolves the local offset, DST included.
  struct tm tm = {};
  tm.tm_year = static_cast<int>(v[0] - 1900);
  tm.tm_mon = static_cast<int>(v[1] - 1);
  tm.tm_mday = static_cast<int>(v[2]);
  tm.tm_hour = static_cast<int>(v[3]);
  tm.tm_min = static_cast<int>(v[4]);
  tm.tm_sec = static_cast<int>(v[5]);
  // A value of -1 lets mktime decide whether summer time applies on that date.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  // mktime returns -1 both on error and for the second before the epoch, so -1 on 1969-12-31 is
  // accepted as a result. Any other -1 falls back to reading the fields as UTC with offset 0.
  if (t == static_cast<time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) {
    int64_t utc = DaysFromCivil(v[0], static_cast<unsigned>(v[1]), static_cast<unsigned>(v[2])) * 86400 +
                  v[3] * 3600 + v[4] * 60 + v[5];
    return Time{utc, 0, 0};
  }
  // LocalTime recomputes the offset for the resolved instant.
  return LocalTime(t);
}

// --- RFC 3339 reading -------------------------------------------------------

Result<Time> ParseRfc3339(std::string_view text) {
  static constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";
  auto cannot = [&](size_t pos, std::string_view elem) {
    return Fail(fmt::format("parsing time \"{}\" as \"{}\": cannot parse \"{}\" as \"{}\"", text,
                            kLayout, text.substr(std::min(pos, text.size())), elem));
  };
  // Reads exactly width digits at pos, and returns false if the text is too short or a character
  // is not a digit.
  auto digits = [&](size_t pos, size_t width, int64_t* v) {
    if (text.size() < pos + width) return false;
    *v = 0;
    for (size_t k = 0; k < width; ++k) {
      char ch = text[pos + k];
      if (ch < '0' || ch > '9') return false;
      *v = *v * 10 + (ch - '0');
    }
    return true;
  };
  auto sep = [&](size_t pos, char ch) { return pos < text.size() && text[pos] == ch; };
  int64_t y, mo, d, h, mi, s;
  if (!digits(0, 4, &y)) return cannot(0, "2006");
  if (!sep(4, '-')) return cannot(4, "-");
  if (!digits(5, 2, &mo)) return cannot(5, "01");
  if (!sep(7, '-')) return cannot(7, "-");
  if (!digits(8, 2, &d)) return cannot(8, "02");
  if (!sep(10, 'T')) return cannot(10, "T");
  if (!digits(11, 2, &h)) return cannot(11, "15");
  if (!sep(13, ':')) return cannot(13, ":");
  if (!digits(14, 2, &mi)) return cannot(14, "04");
  if (!sep(16, ':')) return cannot(16, ":");
  if (!digits(17, 2, &s)) return cannot(17, "05");
  size_t pos = 19;
  int32_t nanos = 0;
  // Either '.' or ',' may introduce the fraction.
  if (sep(pos, '.') || sep(pos, ',')) {
    size_t start = ++pos;
    int64_t frac = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // A tenth digit fails, and the error names the rest from the first fraction digit.
      if (pos - start >= 9) return cannot(start, "999999999");
      frac = frac * 10 + (text[pos] - '0');
      ++pos;
    }
    // A separator with no digits is reported from the separator itself, so ".Z" fails as "Z07:00".
    if (pos == start) return cannot(start - 1, "Z07:00");
    // Pads to nanoseconds. ".12" reads 12 and is multiplied by ten seven times, giving 120000000.
    for (size_t k = pos - start; k < 9; ++k) frac *= 10;
    nanos = static_cast<int32_t>(frac);
  }
  int32_t offset = 0;
  if (sep(pos, 'Z')) {
    ++pos;
  } else if (sep(pos, '+') || sep(pos, '-')) {
    int64_t oh, om;
    // The offset must have a colon, so "+0100" fails here.
    if (!digits(pos + 1, 2, &oh) || !sep(pos + 3, ':') || !digits(pos + 4, 2, &om)) {
      return cannot(pos, "Z07:00");
    }
    if (oh > 23 || om > 59) {
      return Fail(fmt::format("parsing time \"{}\": time zone offset out of range", text));
    }
    offset = static_cast<int32_t>((oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1));
    pos += 6;
  } else {
    return cannot(pos, "Z07:00");
  }
  if (pos != text.size()) {
    return Fail(fmt::format("parsing time \"{}\": extra text: \"{}\"", text, text.substr(pos)));
  }
  auto range = [&](std::string_view what) {
    return Fail(fmt::format("parsing time \"{}\": {} out of range", text, what));
  };
  static constexpr unsigned kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12) return range("month");
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d < 1 || d > kMonthDays[mo - 1] - (mo == 2 && !leap ? 1 : 0)) return range("day");
  if (h > 23) return range("hour");
  if (mi > 59) return range("minute");
  if (s > 59) return range("second");
  int64_t local = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                  h * 3600 + mi * 60 + s;
  // The fields are local time, so the offset is subtracted: 22:50:01+01:00 gives the instant of
  // 21:50:01Z.
  return Time{local - offset, nanos, offset};
}

}  // namespace varlo::platform
