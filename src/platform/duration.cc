#include "platform/duration.h"

#include <array>
#include <optional>

namespace varlo::platform {
namespace {

constexpr uint64_t kLimit = uint64_t{1} << 63;  // |min int64|

// Go's time package quotes with its own routine, not strconv.Quote: every byte
// outside printable ASCII becomes \xNN, and only '"' and '\' get a backslash.
std::string quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  out += '"';
  return out;
}

std::unexpected<Error> invalid(std::string_view orig) {
  return Fail("time: invalid duration " + quote(orig));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<uint64_t> unitNanos(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return uint64_t{60} * 1000000000;
  if (u == "h") return uint64_t{3600} * 1000000000;
  return std::nullopt;
}

}  // namespace

Result<int64_t> ParseGoDuration(std::string_view s) {
  const std::string_view orig = s;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return 0;
  if (s.empty()) return invalid(orig);

  uint64_t d = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return invalid(orig);

    // Integer part; more than 2^63 cannot be valid whatever the unit.
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      if (v > kLimit / 10) return invalid(orig);
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kLimit) return invalid(orig);
    }
    const bool pre = i > 0;
    s.remove_prefix(i);

    // Fraction: digits beyond what fits only lose precision, as in Go.
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      size_t j = 0;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        const uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    if (!pre && !post) return invalid(orig);

    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !isDigit(s[u])) ++u;
    if (u == 0) return Fail("time: missing unit in duration " + quote(orig));
    const std::string_view unit_text = s.substr(0, u);
    s.remove_prefix(u);
    const std::optional<uint64_t> unit = unitNanos(unit_text);
    if (!unit) {
      return Fail("time: unknown unit " + quote(unit_text) + " in duration " + quote(orig));
    }
    if (v > kLimit / *unit) return invalid(orig);
    v *= *unit;
    if (f > 0) {
      // A double keeps nanosecond accuracy here: the fraction of an hour is
      // below 3.6e12 ns.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(*unit) / scale));
      if (v > kLimit) return invalid(orig);
    }
    d += v;
    if (d > kLimit) return invalid(orig);
  }
  if (neg) return static_cast<int64_t>(uint64_t{0} - d);  // d == 2^63 gives min int64
  if (d > kLimit - 1) return invalid(orig);
  return static_cast<int64_t>(d);
}

namespace {

// Writes the fraction v / 10^prec backwards before `w`, without trailing
// zeros and without the point when the fraction is zero; returns v / 10^prec.
uint64_t fmtFrac(char* buf, size_t& w, uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return v;
}

void fmtInt(char* buf, size_t& w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

}  // namespace

std::string GoDurationString(int64_t ns) {
  // The longest text is "-2562047h47m16.854775808s".
  std::array<char, 32> arr{};
  char* buf = arr.data();
  size_t w = arr.size();
  const bool neg = ns < 0;
  uint64_t u = static_cast<uint64_t>(ns);
  if (neg) u = uint64_t{0} - u;

  if (u < 1000000000) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) {
      buf[--w] = '0';
      return std::string(buf + w, arr.size() - w);
    }
    if (u < 1000) {
      buf[--w] = 'n';
      prec = 0;
    } else if (u < 1000000) {
      buf[--w] = '\xb5';  // U+00B5 MICRO SIGN in UTF-8: C2 B5
      buf[--w] = '\xc2';
      prec = 3;
    } else {
      buf[--w] = 'm';
      prec = 6;
    }
    u = fmtFrac(buf, w, u, prec);
    fmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    u = fmtFrac(buf, w, u, 9);
    fmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      fmtInt(buf, w, u % 60);
      u /= 60;
      // Hours are the largest unit: days differ in length.
      if (u > 0) {
        buf[--w] = 'h';
        fmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, arr.size() - w);
}

}  // namespace varlo::platform
