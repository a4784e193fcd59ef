/*
 * Turns one JSON log line into a readable console line: time, level, stream and message as leading
 * parts, then the other keys as key=value fields, optionally in ANSI color. Lines that are not
 * valid UTF-8 have each stray byte carried through the JSON reader as a private-use character and
 * turned back into the byte in decoded strings. LineReader is a SAX handler that collects the
 * top-level object's members and renders nested values as compact JSON text; SortAndDeduplicate
 * then orders the keys. AppendConsoleLine picks out the part keys and joins the parts through
 * Printer, and FormatConsoleLine falls back to the raw line whenever the line cannot be read.
 */
#include "platform/console.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/utf8.h"

namespace varlo::platform {
namespace {

// ANSI SGR parameters; AppendColorStart writes ESC [ code m and AppendColorEnd always writes the
// full reset 0, so every started code needs its own end.
constexpr int kColorRed = 31;
constexpr int kColorGreen = 32;
constexpr int kColorYellow = 33;
constexpr int kColorMagenta = 35;
constexpr int kColorCyan = 36;
constexpr int kColorDarkGray = 90;
constexpr int kBold = 1;

constexpr char kHex[] = "0123456789abcdef";

void AppendColorStart(int code, std::string* out) {
  out->append("\x1b[");
  out->append(std::to_string(code));
  out->push_back('m');
}

void AppendColorEnd(std::string* out) { out->append("\x1b[0m"); }

// --- UTF-8 ----------------------------------------------------------------

// Length of the valid UTF-8 sequence at s[i] with its code point in *cp, or 0
// when the byte at s[i] does not begin one (overlong forms and surrogates are
// not valid).
size_t DecodeRune(std::string_view s, size_t i, char32_t* cp) {
  const Rune r = platform::DecodeRune(s, i);
  if (!r.valid) return 0;
  *cp = r.code;
  return r.width;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // ASCII bytes are always one-byte characters, so they skip the decoder; an empty string counts
    // as valid.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const size_t n = DecodeRune(s, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Encodes by range into one to four bytes, for example U+00E9 as 0xC3 0xA9; callers pass only
// carriers or U+FFFD from here.
void AppendRune(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Printable as Go's strconv understands it: letters, marks, numbers,
// punctuation, symbols and the ASCII space.
bool IsPrintable(char32_t cp) {
  // ASCII keeps 0x20 to 0x7E; above that, the utf8proc categories Lu through So are letters,
  // marks, numbers, punctuation and symbols, so separators such as U+00A0 and control characters
  // are not printable.
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  const utf8proc_category_t c = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_SO;
}

// The JSON reader accepts only UTF-8. A line with stray bytes is read with
// each such byte b carried as the private-use character U+10FF00+b, which is
// turned back into b in every decoded string. Where the line already holds
// characters of that range (raw, or as a \udbff surrogate escape), the stray
// bytes become U+FFFD instead, as most JSON readers would do.
constexpr char32_t kCarrierBase = 0x10FF00;

bool HasCarrierCharacters(std::string_view line) {
  if (line.find("\xF4\x8F\xBE") != std::string_view::npos ||
      line.find("\xF4\x8F\xBF") != std::string_view::npos) {
    return true;
  }
  for (size_t i = line.find('\\'); i != std::string_view::npos; i = line.find('\\', i + 1)) {
    // An escape needs the backslash plus five characters, so a backslash closer to the end than
    // that ends the scan.
    if (i + 6 > line.size()) break;
    std::string_view esc = line.substr(i + 1, 5);
    if ((esc[0] == 'u') && (esc[1] == 'd' || esc[1] == 'D') && (esc[2] == 'b' || esc[2] == 'B') &&
        (esc[3] == 'f' || esc[3] == 'F') && (esc[4] == 'f' || esc[4] == 'F')) {
      return true;
    }
  }
  return false;
}

// Rewrites the stray bytes of `line`; returns whether carriers were used.
bool CarryStrayBytes(std::string_view line, std::string* out) {
  // The choice is made once per line, so stray bytes are carried only when no genuine
  // carrier-range character could later be mistaken for one.
  const bool carry = !HasCarrierCharacters(line);
  // Each stray byte grows from one byte to three or four, so a little extra room is reserved.
  out->reserve(line.size() + 16);
  size_t i = 0;
  while (i < line.size()) {
    char32_t cp;
    const size_t n = DecodeRune(line, i, &cp);
    if (n == 0) {
      // Every undecodable byte is handled on its own, for example a lone 0xE9 becomes the
      // four-byte character kCarrierBase + 0xE9.
      AppendRune(carry ? kCarrierBase + static_cast<unsigned char>(line[i]) : 0xFFFD, out);
      ++i;
    } else {
      out->append(line, i, n);
      i += n;
    }
  }
  return carry;
}

void RestoreStrayBytes(std::string* s) {
  // Every carrier lies above U+100000, whose UTF-8 form starts with byte 0xF4, so a string without
  // that byte has nothing to restore and is left untouched.
  if (s->find('\xF4') == std::string::npos) return;
  std::string r;
  r.reserve(s->size());
  size_t i = 0;
  while (i < s->size()) {
    char32_t cp;
    const size_t n = DecodeRune(*s, i, &cp);
    // Only four-byte carriers for bytes 0x80 through 0xFF turn back into one byte; any other
    // character, and any undecodable byte, is copied unchanged, advancing one byte for the latter.
    if (n == 4 && cp >= kCarrierBase + 0x80 && cp <= kCarrierBase + 0xFF) {
      r.push_back(static_cast<char>(cp - kCarrierBase));
    } else {
      r.append(*s, i, n == 0 ? 1 : n);
    }
    i += n == 0 ? 1 : n;
  }
  *s = std::move(r);
}

// --- value texts -----------------------------------------------------------

// A JSON string as the compact form of a nested value shows it: safe to embed
// in HTML (<, > and & escaped), stray bytes as U+FFFD.
void AppendJsonString(std::string_view s, std::string* out) {
  out->push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      char32_t cp;
      const size_t n = DecodeRune(s, i, &cp);
      if (n == 0) {
        out->append("\\ufffd");
        ++i;
      } else if (cp == 0x2028 || cp == 0x2029) {
        out->append(cp == 0x2028 ? "\\u2028" : "\\u2029");
        i += n;
      } else {
        out->append(s, i, n);
        i += n;
      }
      continue;
    }
    switch (b) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      case '<':
      case '>':
      case '&':
      default:
        if (b < 0x20 || b == '<' || b == '>' || b == '&') {
          out->append("\\u00");
          out->push_back(kHex[b >> 4]);
          out->push_back(kHex[b & 0xF]);
        } else {
          out->push_back(static_cast<char>(b));
        }
    }
    ++i;
  }
  out->push_back('"');
}

bool NeedsQuoting(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    // Spaces, control bytes, DEL, all non-ASCII bytes, quotes and backslashes force quoting; an
    // empty string needs none and is printed as nothing.
    if (b <= 0x20 || b >= 0x7F || b == '"' || b == '\\') return true;
  }
  return false;
}

void AppendQuoted(std::string_view s, std::string* out) {
  out->push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    const size_t n = DecodeRune(s, i, &cp);
    if (n == 0) {
      const auto b = static_cast<unsigned char>(s[i]);
      out->append("\\x");
      out->push_back(kHex[b >> 4]);
      out->push_back(kHex[b & 0xF]);
      ++i;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(cp));
    } else if (IsPrintable(cp)) {
      out->append(s, i, n);
    } else {
      switch (cp) {
        case '\a':
          out->append("\\a");
          break;
        case '\b':
          out->append("\\b");
          break;
        case '\f':
          out->append("\\f");
          break;
        case '\n':
          out->append("\\n");
          break;
        case '\r':
          out->append("\\r");
          break;
        case '\t':
          out->append("\\t");
          break;
        case '\v':
          out->append("\\v");
          break;
        default:
          if (cp < 0x20 || cp == 0x7F) {
            out->append("\\x");
            out->push_back(kHex[cp >> 4]);
            out->push_back(kHex[cp & 0xF]);
          } else if (cp < 0x10000) {
            out->append("\\u");
            for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(cp >> shift) & 0xF]);
          } else {
            out->append("\\U");
            for (int shift = 28; shift >= 0; shift -= 4) out->push_back(kHex[(cp >> shift) & 0xF]);
          }
      }
    }
    i += n;
  }
  out->push_back('"');
}

// --- reading the line ------------------------------------------------------

enum class Kind : uint8_t { kNull, kBool, kNumber, kInteger, kString, kArray, kObject };

// One key of the line's object. `text` is the decoded string for kString, the
// literal for numbers, and the compact JSON text for every other kind.
// kInteger marks a number literal without fraction or exponent that fits in
// a signed 64-bit integer, held in `integer`.
struct Member {
  std::string key;
  Kind kind;
  std::string text;
  int64_t integer = 0;
};

// Keys sorted in byte order; of repeated keys the last one counts.
void SortAndDeduplicate(std::vector<Member>* members) {
  // The stable sort keeps input order among equal keys, so the last of each run is the one given
  // last; the loop drops any member whose successor has the same key. Keys b, a, b(2) end as a,
  // b(2).
  std::stable_sort(members->begin(), members->end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  size_t w = 0;
  for (size_t r = 0; r < members->size(); ++r) {
    if (r + 1 < members->size() && (*members)[r + 1].key == (*members)[r].key) continue;
    if (w != r) (*members)[w] = std::move((*members)[r]);
    ++w;
  }
  members->resize(w);
}

// Reads the first JSON value of a line without building a document: the
// top-level object's members are collected as they come; nested arrays and
// objects are turned into their compact text when they close.
class LineReader {
 public:
  using json = nlohmann::json;

  explicit LineReader(bool restore) : restore_(restore) {}

  std::vector<Member>& members() { return members_; }
  bool done() const { return done_; }

  bool null() { return Value(Kind::kNull, "null"); }
  bool boolean(bool v) { return Value(Kind::kBool, v ? "true" : "false"); }
  bool number_integer(json::number_integer_t v) {
    // Non-negative literals arrive as unsigned, so a signed zero was "-0".
    return Value(Kind::kInteger, v == 0 ? std::string("-0") : std::to_string(v), v);
  }
  // Values above the int64 maximum stay kNumber with their decimal text and no integer.
  bool number_unsigned(json::number_unsigned_t v) {
    const bool fits = v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return Value(fits ? Kind::kInteger : Kind::kNumber, std::to_string(v),
                 fits ? static_cast<int64_t>(v) : 0);
  }
  // The literal is kept as written, so "1.50" is not reformatted.
  bool number_float(json::number_float_t, const std::string& literal) {
    return Value(Kind::kNumber, literal);
  }
  bool string(std::string& v) {
    // Strings and keys are restored only when carriers were used for this line, since otherwise
    // carrier-range characters are genuine.
    if (restore_) RestoreStrayBytes(&v);
    return Value(Kind::kString, std::move(v));
  }
  // Returning false from any handler stops the parse, so ReadLine rejects the line.
  bool binary(json::binary_t&) { return false; }
  // depth_ counts open containers; the outermost object gets no frame because its members go
  // straight into members_.
  bool start_object(std::size_t) {
    if (depth_++ == 0) return true;
    frames_.push_back(Frame{true, {}, {}, {}});
    return true;
  }
  bool key(std::string& k) {
    if (restore_) RestoreStrayBytes(&k);
    if (frames_.empty()) {
      key_ = std::move(k);
    } else {
      frames_.back().key = std::move(k);
    }
    return true;
  }
  bool end_object() {
    if (--depth_ == 0) {
      done_ = true;
      return true;
    }
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    // A nested object gets the same ordering and last-wins rule as the top level, so
    // {"b":1,"a":2,"b":3} renders as {"a":2,"b":3}.
    std::stable_sort(f.members.begin(), f.members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text = "{";
    for (size_t i = 0; i < f.members.size(); ++i) {
      if (i + 1 < f.members.size() && f.members[i + 1].first == f.members[i].first) continue;
      if (text.size() > 1) text.push_back(',');
      AppendJsonString(f.members[i].first, &text);
      text.push_back(':');
      text.append(f.members[i].second);
    }
    text.push_back('}');
    return Value(Kind::kObject, std::move(text));
  }
  bool start_array(std::size_t) {
    // Rejecting the top-level array here ends the parse before any frame exists.
    if (depth_++ == 0) return false;  // a top-level array is not an object
    frames_.push_back(Frame{false, {}, {}, {}});
    return true;
  }
  bool end_array() {
    --depth_;
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    // The elements were joined with commas as they arrived; only the brackets are added at the
    // close.
    f.text.insert(f.text.begin(), '[');
    f.text.push_back(']');
    return Value(Kind::kArray, std::move(f.text));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  struct Frame {
    bool object;
    std::string key;
    std::vector<std::pair<std::string, std::string>> members;
    std::string text;  // the elements so far, for an array
  };

  bool Value(Kind kind, std::string text, int64_t integer = 0) {
    if (depth_ == 0) {
      // A lone null reads as an empty object; any other lone value is no object.
      done_ = kind == Kind::kNull;
      return done_;
    }
    // No open frame means the value belongs directly to the top-level object, under the key stored
    // by the latest key event.
    if (frames_.empty()) {
      members_.push_back(Member{std::move(key_), kind, std::move(text), integer});
      return true;
    }
    Frame& f = frames_.back();
    std::string json_text;
    if (kind == Kind::kString) {
      AppendJsonString(text, &json_text);
    } else {
      json_text = std::move(text);
    }
    if (f.object) {
      f.members.emplace_back(std::move(f.key), std::move(json_text));
    } else {
      if (!f.text.empty()) f.text.push_back(',');
      f.text.append(json_text);
    }
    return true;
  }

  bool restore_;
  int depth_ = 0;
  bool done_ = false;
  std::string key_;
  std::vector<Frame> frames_;
  std::vector<Member> members_;
};

bool ReadLine(std::string_view line, std::vector<Member>* members) {
  std::string carried;
  bool restore = false;
  std::string_view input = line;
  // Valid UTF-8 goes to the parser untouched; only otherwise is a carried copy built and used as
  // input.
  if (!IsValidUtf8(line)) {
    restore = CarryStrayBytes(line, &carried);
    input = carried;
  }
  LineReader reader(restore);
  try {
    // Non-strict parsing reads just the first value and ignores anything after it; done() then
    // tells whether that value was an object or a lone null.
    const bool ok = nlohmann::json::sax_parse(input.data(), input.data() + input.size(), &reader,
                                              nlohmann::json::input_format_t::json,
                                              /*strict=*/false);
    if (!ok || !reader.done()) return false;
  } catch (const std::exception&) {
    return false;
  }
  *members = std::move(reader.members());
  return true;
}

// --- time --------------------------------------------------------------------

bool Digits(std::string_view s, size_t pos, size_t n, int* v) {
  // Reads exactly n digits from pos without bounds checks; callers guarantee the length, as
  // ParseRfc3339 does by requiring at least 20 characters and a six-character zone.
  int r = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    r = r * 10 + (s[i] - '0');
  }
  *v = r;
  return true;
}

int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Days since 1970-01-01 in the proleptic Gregorian calendar, with years starting in March so the
  // leap day falls last. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
  // 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month range is checked before this call, so m - 1 always indexes within kDays.
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Seconds since the epoch of an RFC 3339 date-time such as
// 2024-01-25T21:50:01+01:00 or 2024-01-25T20:50:01.5Z (fraction dropped).
bool ParseRfc3339(std::string_view s, int64_t* seconds) {
  if (s.size() < 20) return false;
  int year, month, day, hour, minute, second;
  if (!Digits(s, 0, 4, &year) || s[4] != '-' || !Digits(s, 5, 2, &month) || s[7] != '-' ||
      !Digits(s, 8, 2, &day) || s[10] != 'T' || !Digits(s, 11, 2, &hour) || s[13] != ':' ||
      !Digits(s, 14, 2, &minute) || s[16] != ':' || !Digits(s, 17, 2, &second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  size_t i = 19;
  // A fraction is skipped only when '.' is followed by a digit; a bare '.' stays and then fails
  // the zone check.
  if (s[i] == '.' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  int offset = 0;
  std::string_view zone = s.substr(i);
  // Only an upper-case "Z" or a full ±HH:MM offset is accepted; anything else, including trailing
  // text, rejects the whole value.
  if (zone != "Z") {
    int oh, om;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !Digits(zone, 1, 2, &oh) ||
        zone[3] != ':' || !Digits(zone, 4, 2, &om) || oh > 23 || om > 59) {
      return false;
    }
    // The offset is subtracted below, so 21:50:01+01:00 becomes 20:50:01 UTC.
    offset = (oh * 60 + om) * 60 * (zone[0] == '-' ? -1 : 1);
  }
  *seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  return true;
}

void AppendPadded(int64_t v, int width, std::string* out) {
  if (v < 0) {
    out->push_back('-');
    v = -v;
  }
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  // Zero-pads after the sign: 7 at width 2 gives "07", and -5 at width 4 gives "-0005".
  for (int i = n; i < width; ++i) out->push_back('0');
  while (n > 0) out->push_back(buf[--n]);
}

// "2006-01-02 15:04:05" in the local zone; false where the C library cannot
// represent the moment.
bool AppendLocalTime(int64_t seconds, std::string* out) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  // localtime_r applies the process's local zone and fails for moments it cannot represent, which
  // lets TimeText fall back to the raw text.
  if (localtime_r(&t, &tm) == nullptr) return false;
  AppendPadded(int64_t{tm.tm_year} + 1900, 4, out);
  out->push_back('-');
  AppendPadded(tm.tm_mon + 1, 2, out);
  out->push_back('-');
  AppendPadded(tm.tm_mday, 2, out);
  out->push_back(' ');
  AppendPadded(tm.tm_hour, 2, out);
  out->push_back(':');
  AppendPadded(tm.tm_min, 2, out);
  out->push_back(':');
  AppendPadded(tm.tm_sec, 2, out);
  return true;
}

// --- the printed form ------------------------------------------------------

class Printer {
 public:
  // start_ records where this printer began, so empty() reflects only its own output even when
  // *out already held text.
  Printer(bool color, std::string* out) : color_(color), out_(out), start_(out->size()) {}

  bool empty() const { return out_->size() == start_; }

  // One of the four leading parts; `codes` are applied innermost first.
  void Part(std::string_view text, std::initializer_list<int> codes = {}) {
    if (text.empty()) return;
    if (!empty()) out_->push_back(' ');
    Colored(text, codes);
  }

  void Colored(std::string_view text, std::initializer_list<int> codes) {
    if (!color_) {
      out_->append(text);
      return;
    }
    // Codes start in reverse, so {kColorRed, kBold} writes bold first and red innermost, then one
    // reset per code.
    for (auto it = std::rbegin(codes); it != std::rend(codes); ++it) AppendColorStart(*it, out_);
    out_->append(text);
    for (size_t i = 0; i < codes.size(); ++i) AppendColorEnd(out_);
  }

 private:
  bool color_;
  std::string* out_;
  size_t start_;
};

// A missing key and a bool, null, array or object value all print "<nil>"; strings that parse as
// RFC 3339 and integers as epoch seconds print in local time, and everything else prints its raw
// text.
std::string TimeText(const Member* m) {
  std::string text;
  if (m == nullptr) return "<nil>";
  switch (m->kind) {
    case Kind::kString: {
      int64_t seconds;
      if (ParseRfc3339(m->text, &seconds) && AppendLocalTime(seconds, &text)) return text;
      return m->text;
    }
    case Kind::kInteger:
      if (AppendLocalTime(m->integer, &text)) return text;
      return m->text;
    case Kind::kNumber:
      return m->text;
    default:
      return "<nil>";
  }
}

// The first three characters, ASCII letters in upper case.
std::string Abbreviated(std::string_view s) {
  std::string r;
  size_t i = 0;
  // Counts characters, with each undecodable byte as one, and upper-cases only ASCII letters, so a
  // level of true shows as "TRU".
  for (int chars = 0; chars < 3 && i < s.size(); ++chars) {
    char32_t cp;
    size_t n = DecodeRune(s, i, &cp);
    if (n == 0) n = 1;
    for (size_t k = i; k < i + n; ++k) {
      const char c = s[k];
      r.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    i += n;
  }
  return r;
}

void LevelPart(const Member* m, Printer* p) {
  if (m == nullptr || m->kind == Kind::kNull) {
    p->Part("???", {kBold});
    return;
  }
  if (m->kind != Kind::kString) {
    p->Part(Abbreviated(m->text));
    return;
  }
  const std::string& v = m->text;
  // Names match exactly and in lower case only; "INFO" is not recognised and is shown whole in
  // bold.
  if (v == "trace") {
    p->Part("TRC", {kColorMagenta});
  } else if (v == "debug") {
    p->Part("DBG", {kColorYellow});
  } else if (v == "info") {
    p->Part("INF", {kColorGreen});
  } else if (v == "warn") {
    p->Part("WRN", {kColorRed});
  } else if (v == "error") {
    p->Part("ERR", {kColorRed, kBold});
  } else if (v == "fatal") {
    p->Part("FTL", {kColorRed, kBold});
  } else if (v == "panic") {
    p->Part("PNC", {kColorRed, kBold});
  } else {
    p->Part(v, {kBold});
  }
}

void FieldValue(const Member& m, std::string* out) {
  // Non-string values print their literal or compact JSON text unquoted.
  if (m.kind == Kind::kString && NeedsQuoting(m.text)) {
    AppendQuoted(m.text, out);
  } else {
    out->append(m.text);
  }
}

bool IsPartKey(std::string_view key) {
  // These keys never print as fields; caller is dropped entirely.
  return key == "time" || key == "level" || key == "message" || key == "caller" || key == "stream";
}

}  // namespace

// Applies the same quoting rule as string field values in a console line.
void AppendFieldString(std::string_view s, std::string* out) {
  if (NeedsQuoting(s)) {
    AppendQuoted(s, out);
  } else {
    out->append(s);
  }
}

bool AppendConsoleLine(std::string_view line, bool color, std::string* out) {
  std::vector<Member> members;
  if (!ReadLine(line, &members)) return false;
  SortAndDeduplicate(&members);

  const Member* time = nullptr;
  const Member* level = nullptr;
  const Member* stream = nullptr;
  const Member* message = nullptr;
  const Member* error = nullptr;
  size_t fields = 0;
  // The pointers stay valid because members is not changed after this loop.
  for (const Member& m : members) {
    if (m.key == "time") {
      time = &m;
    } else if (m.key == "level") {
      level = &m;
    } else if (m.key == "stream") {
      stream = &m;
    } else if (m.key == "message") {
      message = &m;
    } else if (m.key != "caller") {
      if (m.key == "error") error = &m;
      ++fields;
    }
  }

  Printer p(color, out);
  p.Part(TimeText(time), {kColorDarkGray});
  LevelPart(level, &p);
  // The stream part always prints, as "<nil>" when missing or null; a non-string stream prints its
  // raw text.
  if (stream == nullptr || stream->kind == Kind::kNull) {
    p.Part("<nil>");
  } else {
    p.Part(stream->text);
  }
  // A null message is skipped, and an empty message string is skipped by Part.
  if (message != nullptr && message->kind != Kind::kNull) p.Part(message->text);

  if (fields > 0) {
    // Fields are separated from the parts only when some part was printed. For
    // {"level":"info","message":"hi","b":2,"a":"x y"} without color this yields: <nil> INF <nil>
    // hi a="x y" b=2.
    if (!p.empty()) out->push_back(' ');
    auto field = [&](const Member& m, bool first) {
      if (!first) out->push_back(' ');
      if (color) AppendColorStart(kColorCyan, out);
      out->append(m.key);
      out->push_back('=');
      if (color) AppendColorEnd(out);
      // Only the error field's value is colored red; every key is cyan.
      const bool red = color && &m == error;
      if (red) AppendColorStart(kColorRed, out);
      FieldValue(m, out);
      if (red) AppendColorEnd(out);
    };
    bool first = true;
    // The error field always comes first, ahead of the other fields in key order.
    if (error != nullptr) {
      field(*error, true);
      first = false;
    }
    for (const Member& m : members) {
      // Part keys were printed in front, and error was already written, so both are skipped here.
      if (IsPartKey(m.key) || &m == error) continue;
      field(m, first);
      first = false;
    }
  }
  out->push_back('\n');
  return true;
}

std::string FormatConsoleLine(std::string_view line, bool color) {
  std::string out;
  out.reserve(line.size() + 64);
  // AppendConsoleLine fails only before writing anything, so on failure the raw line is printed
  // with its newline.
  if (!AppendConsoleLine(line, color, &out)) {
    out.assign(line);
    out.push_back('\n');
  }
  return out;
}

}  // namespace varlo::platform
