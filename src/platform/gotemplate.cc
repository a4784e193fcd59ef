/*
 * Implements a subset of Go's text/template. A lexer turns the whole template into a token list, a
 * recursive-descent parser builds a tree of Node, and an executor walks that tree against a Value,
 * appending text to one output string. Value is a variant of nil, bool, int64, string, list and
 * record, with lists and records held behind shared immutable reps. Template::Parse runs lexer
 * then parser; Execute builds a fresh Executor per call. Only the root variable "$", integer
 * constants and a fixed set of built-in functions are supported, and error messages are shaped
 * after Go's.
 */
#include "platform/gotemplate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/utf8.h"

namespace varlo::platform::gotemplate {

// ---------------------------------------------------------------------------
// Values

Value Value::List(std::vector<Value> items, std::string type_name) {
  // An empty type name is derived Go-style: "[]interface {}" unless every item is non-nil with the
  // same TypeName. Two ints give "[]int64"; an int and a string, an empty list, or a nil first
  // item give "[]interface {}".
  if (type_name.empty()) {
    type_name = "[]interface {}";
    if (!items.empty() && items[0].kind() != Kind::kNil) {
      const std::string first = items[0].TypeName();
      const bool same = std::all_of(items.begin(), items.end(), [&](const Value& v) {
        return v.kind() != Kind::kNil && v.TypeName() == first;
      });
      if (same) type_name = "[]" + first;
    }
  }
  Value v;
  v.rep_ = std::make_shared<const ListRep>(ListRep{std::move(type_name), std::move(items)});
  return v;
}

Value Value::Record(std::string type_name, std::vector<std::pair<std::string, Value>> fields) {
  Value v;
  v.rep_ = std::make_shared<const RecordRep>(RecordRep{std::move(type_name), std::move(fields)});
  return v;
}

// The indices follow the order of rep_'s alternatives (bool at 1 through record at 5); index 0 and
// anything unlisted count as nil.
Value::Kind Value::kind() const {
  switch (rep_.index()) {
    case 1:
      return Kind::kBool;
    case 2:
      return Kind::kInt;
    case 3:
      return Kind::kString;
    case 4:
      return Kind::kList;
    case 5:
      return Kind::kRecord;
    default:
      return Kind::kNil;
  }
}

// Precondition: kind() is kList; otherwise std::get throws std::bad_variant_access.
const std::vector<Value>& Value::Items() const {
  return std::get<std::shared_ptr<const ListRep>>(rep_)->items;
}

// Linear search in declaration order, so with duplicate names the first wins; non-records and
// unknown names give nullptr.
const Value* Value::Field(std::string_view name) const {
  if (kind() != Kind::kRecord) return nullptr;
  for (const auto& [field_name, value] : std::get<std::shared_ptr<const RecordRep>>(rep_)->fields) {
    if (field_name == name) return &value;
  }
  return nullptr;
}

std::string Value::TypeName() const {
  switch (kind()) {
    case Kind::kNil:
      return "<nil>";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int64";
    case Kind::kString:
      return "string";
    case Kind::kList:
      return std::get<std::shared_ptr<const ListRep>>(rep_)->type_name;
    case Kind::kRecord:
      return std::get<std::shared_ptr<const RecordRep>>(rep_)->type_name;
  }
  return "";
}

// Go's truth rules: nil, false, 0, "" and an empty list are false; every record is true.
bool Value::Truth() const {
  switch (kind()) {
    case Kind::kNil:
      return false;
    case Kind::kBool:
      return AsBool();
    case Kind::kInt:
      return AsInt() != 0;
    case Kind::kString:
      return !AsString().empty();
    case Kind::kList:
      return !Items().empty();
    case Kind::kRecord:
      return true;
  }
  return false;
}

// Like Go's %v: lists as "[1 2]", records as their field values only in braces ("{a 3}"), nested
// values formatted recursively.
std::string Value::Format() const {
  switch (kind()) {
    case Kind::kNil:
      return "<nil>";
    case Kind::kBool:
      return AsBool() ? "true" : "false";
    case Kind::kInt:
      return std::to_string(AsInt());
    case Kind::kString:
      return AsString();
    case Kind::kList: {
      std::string out = "[";
      bool first = true;
      for (const Value& v : Items()) {
        if (!first) out += ' ';
        first = false;
        out += v.Format();
      }
      return out + "]";
    }
    case Kind::kRecord: {
      std::string out = "{";
      bool first = true;
      for (const auto& field : std::get<std::shared_ptr<const RecordRep>>(rep_)->fields) {
        if (!first) out += ' ';
        first = false;
        out += field.second.Format();
      }
      return out + "}";
    }
  }
  return "";
}

// ---------------------------------------------------------------------------
// Text helpers shared by lexer, parser and executor.

namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
// A trim marker is "-" next to a blank: "{{- " trims text before the action, " -}}" trims text
// after it.
constexpr char kTrimMarker = '-';
constexpr size_t kTrimMarkerLen = 2;  // the marker and its blank

// Blocks and parenthesised pipelines nest by recursion in the parser, the
// executor and the tree's destructor; real templates stay far below this.
constexpr int kMaxDepth = 100;

// Only these four bytes count as blanks; \v and \f do not.
bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
// Non-ASCII bytes count as letters, so identifiers may hold any UTF-8 text.
bool isAlphaNumeric(int c) {
  return c == '_' || isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// Decodes one UTF-8 sequence at s[i]. Invalid input yields U+FFFD, length 1.
std::pair<char32_t, size_t> decodeRune(std::string_view s, size_t i) {
  const Rune r = DecodeRune(s, i);
  return {r.code, r.width};
}

// Plain UTF-8 encoding by range; U+00E9 becomes 0xC3 (0xC0 | 0xE9 >> 6) and 0xA9 (0x80 | 0xE9 &
// 0x3F). Callers pass valid code points.
void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// Go's %q (strconv.Quote), treating every valid non-ASCII rune from U+00A0 on
// as printable.
std::string goQuote(std::string_view s) {
  // Example: a"<0x01>é becomes "a\"\x01é", with the é kept as it is.
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = decodeRune(s, i);
    // Only an invalid byte yields U+FFFD with width 1; a genuine U+FFFD in the input has width 3
    // and is copied as printable.
    if (r == 0xFFFD && n == 1) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
    } else if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (r >= 0x20 && r < 0x7F) {
      out += static_cast<char>(r);
    } else if (r == '\a') {
      out += "\\a";
    } else if (r == '\b') {
      out += "\\b";
    } else if (r == '\f') {
      out += "\\f";
    } else if (r == '\n') {
      out += "\\n";
    } else if (r == '\r') {
      out += "\\r";
    } else if (r == '\t') {
      out += "\\t";
    } else if (r == '\v') {
      out += "\\v";
    } else if (r < 0x80) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
    } else if (r < 0xA0) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out + "\"";
}

// The first `n` runes of `s` (Go's precision on %s and %q).
std::string_view firstRunes(std::string_view s, size_t n) {
  // Counts runes, not bytes: "héllo" with n = 2 gives "hé", three bytes.
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) i += decodeRune(s, i).second;
  return s.substr(0, i);
}

// Go's %#U for an ASCII character: "U+0022 '\"'", or "U+0001" when unprintable.
std::string formatU(int c) {
  if (c >= 0x20 && c < 0x7F) return fmt::format("U+{:04X} '{}'", c, static_cast<char>(c));
  return fmt::format("U+{:04X}", c);
}

// Number of trailing blank bytes; rightTrimLength("a \n") is 2.
size_t rightTrimLength(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && isSpace(s[s.size() - 1 - n])) ++n;
  return n;
}

size_t leftTrimLength(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && isSpace(s[n])) ++n;
  return n;
}

// True for "- x", false for "-x", which is a negative number.
bool hasLeftTrimMarker(std::string_view s) {
  return s.size() >= 2 && s[0] == kTrimMarker && isSpace(s[1]);
}

bool hasRightTrimMarker(std::string_view s) {
  return s.size() >= 2 && isSpace(s[0]) && s[1] == kTrimMarker;
}

// ---------------------------------------------------------------------------
// Lexer: the whole input becomes a token list that ends in EOF or in one
// error token, whose text is the message.

enum class Tok {
  kError,
  kAssign,
  kBool,
  kChar,  // printable ASCII character without meaning of its own
  kCharConstant,
  kComplex,
  kDeclare,
  kEOF,
  kField,
  kIdentifier,
  kLeftDelim,
  kLeftParen,
  kNumber,
  kPipe,
  kRawString,
  kRightDelim,
  kRightParen,
  kSpace,
  kString,
  kText,
  kVariable,
  // Tokens after this one compare greater, and tokenString prints them as "<word>" instead of
  // quoting them.
  kKeyword,  // keywords follow
  kDot,
  kElse,
  kEnd,
  kIf,
  kNil,
  kRange,
  kWith,
};

// pos is the byte offset of the token's start in the input; val is its source text, or the message
// for kError; line is the line of pos.
struct Token {
  Tok type;
  size_t pos;
  std::string val;
  int line;
};

// A state machine: each lex function consumes input between start_ and pos_, emits tokens, and
// returns the next state. Both an error and the end of input return kDone, so the list always ends
// in kEOF or kError.
class Lexer {
 public:
  explicit Lexer(std::string_view input) : in_(input) {}

  std::vector<Token> Run() {
    State state = State::kText;
    while (state != State::kDone) state = step(state);
    return std::move(toks_);
  }

 private:
  enum class State {
    kText,
    kLeftDelim,
    kComment,
    kRightDelim,
    kInsideAction,
    kSpace,
    kQuote,
    kRawQuote,
    kChar,
    kNumber,
    kIdentifier,
    kField,
    kVariable,
    kDone
  };

  static constexpr int kEof = -1;

  State step(State s) {
    switch (s) {
      case State::kText:
        return lexText();
      case State::kLeftDelim:
        return lexLeftDelim();
      case State::kComment:
        return lexComment();
      case State::kRightDelim:
        return lexRightDelim();
      case State::kInsideAction:
        return lexInsideAction();
      case State::kSpace:
        return lexSpace();
      case State::kQuote:
        return lexQuoted('"', Tok::kString, "unterminated quoted string");
      case State::kRawQuote:
        return lexRawQuote();
      case State::kChar:
        return lexQuoted('\'', Tok::kCharConstant, "unterminated character constant");
      case State::kNumber:
        return lexNumber();
      case State::kIdentifier:
        return lexIdentifier();
      case State::kField:
        return lexFieldOrVariable(Tok::kField);
      case State::kVariable:
        return lexFieldOrVariable(Tok::kVariable);
      case State::kDone:
        break;
    }
    return State::kDone;
  }

  // Returns a byte value 0..255 or kEof. At the end width_ becomes 0, so a backup() after reading
  // kEof does not move pos_.
  int next() {
    if (pos_ >= in_.size()) {
      width_ = 0;
      return kEof;
    }
    width_ = 1;
    return static_cast<unsigned char>(in_[pos_++]);
  }
  void backup() { pos_ -= width_; }
  int peek() const { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : kEof; }
  bool accept(std::string_view valid) {
    const int c = next();
    if (c != kEof && valid.find(static_cast<char>(c)) != std::string_view::npos) return true;
    backup();
    return false;
  }
  void acceptRun(std::string_view valid) {
    while (accept(valid)) {
    }
  }

  int newlines(size_t from, size_t to) const {
    return static_cast<int>(std::count(in_.begin() + from, in_.begin() + to, '\n'));
  }
  // The token text is in_[start_, pos_). ignore() then counts the newlines in that span, so line_
  // stays the line of the next token's start.
  void emit(Tok t) {
    toks_.push_back(Token{t, start_, std::string(in_.substr(start_, pos_ - start_)), line_});
    ignore();
  }
  void ignore() {
    line_ += newlines(start_, pos_);
    start_ = pos_;
  }
  // The error token sits at start_ and ends lexing; the parser reports it as the message of its
  // first unexpected token.
  State errorf(std::string message) {
    toks_.push_back(Token{Tok::kError, start_, std::move(message), line_});
    return State::kDone;
  }

  // Whether a right delimiter, with or without trim marker, starts here.
  std::pair<bool, bool> atRightDelim() const {
    // Returns {delimiter here, with trim marker}; " -}}" gives {true, true}, "}}" gives {true,
    // false}.
    const std::string_view rest = in_.substr(pos_);
    if (hasRightTrimMarker(rest) && rest.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
      return {true, true};
    }
    return {rest.starts_with(kRightDelim), false};
  }

  // Bytes that may end an identifier, field or variable name. In ".A.B", the "." after A ends
  // ".A", so ".B" becomes a second field token.
  bool atTerminator() const {
    const int c = peek();
    if (c == kEof || isSpace(c)) return true;
    switch (c) {
      case '.':
      case ',':
      case '|':
      case ':':
      case ')':
      case '(':
        return true;
      default:
        return in_.substr(pos_).starts_with(kRightDelim);
    }
  }

  // Text runs to the next "{{", or to the end, where kEOF follows. With "a  {{- x}}", pos_ is
  // moved back over the two blanks, "a" is emitted, and ignore() then drops the blanks.
  State lexText() {
    const size_t x = in_.find(kLeftDelim, pos_);
    if (x == std::string_view::npos) {
      pos_ = in_.size();
      if (pos_ > start_) emit(Tok::kText);
      emit(Tok::kEOF);
      return State::kDone;
    }
    if (x > pos_) {
      pos_ = x;
      size_t trim = 0;
      if (hasLeftTrimMarker(in_.substr(pos_ + kLeftDelim.size()))) {
        trim = rightTrimLength(in_.substr(start_, pos_ - start_));
      }
      pos_ -= trim;
      if (pos_ > start_) emit(Tok::kText);
      pos_ += trim;
      ignore();
    }
    return State::kLeftDelim;
  }

  State lexLeftDelim() {
    pos_ += kLeftDelim.size();
    const bool trim = hasLeftTrimMarker(in_.substr(pos_));
    const size_t after_marker = trim ? kTrimMarkerLen : 0;
    if (in_.substr(pos_ + after_marker).starts_with(kLeftComment)) {
      pos_ += after_marker;
      ignore();
      return State::kComment;
    }
    emit(Tok::kLeftDelim);
    pos_ += after_marker;
    ignore();
    paren_depth_ = 0;
    return State::kInsideAction;
  }

  State lexComment() {
    pos_ += kLeftComment.size();
    const size_t x = in_.find(kRightComment, pos_);
    if (x == std::string_view::npos) return errorf("unclosed comment");
    pos_ = x + kRightComment.size();
    auto [delim, trim] = atRightDelim();
    if (!delim) return errorf("comment ends before closing delimiter");
    if (trim) pos_ += kTrimMarkerLen;
    pos_ += kRightDelim.size();
    if (trim) pos_ += leftTrimLength(in_.substr(pos_));
    ignore();
    return State::kText;
  }

  // The marker is dropped before "}}" is emitted, so the delimiter token's text is only "}}".
  State lexRightDelim() {
    const bool trim = atRightDelim().second;
    if (trim) {
      pos_ += kTrimMarkerLen;
      ignore();
    }
    pos_ += kRightDelim.size();
    emit(Tok::kRightDelim);
    if (trim) {
      pos_ += leftTrimLength(in_.substr(pos_));
      ignore();
    }
    return State::kText;
  }

  // The right delimiter is looked for before reading a byte, and it ends the action only outside
  // parentheses: "{{(.A}}" gives "unclosed left paren".
  State lexInsideAction() {
    auto [delim, trim] = atRightDelim();
    if (delim) {
      if (paren_depth_ == 0) return State::kRightDelim;
      return errorf("unclosed left paren");
    }
    const int c = next();
    if (c == kEof) return errorf("unclosed action");
    if (isSpace(c)) {
      backup();  // the blank may belong to " -}}"
      return State::kSpace;
    }
    switch (c) {
      case '=':
        emit(Tok::kAssign);
        return State::kInsideAction;
      case ':':
        if (next() != '=') return errorf("expected :=");
        emit(Tok::kDeclare);
        return State::kInsideAction;
      case '|':
        emit(Tok::kPipe);
        return State::kInsideAction;
      case '"':
        return State::kQuote;
      case '`':
        return State::kRawQuote;
      case '$':
        return State::kVariable;
      case '\'':
        return State::kChar;
      case '(':
        emit(Tok::kLeftParen);
        ++paren_depth_;
        return State::kInsideAction;
      case ')':
        // A ")" without its "(" drives the depth below zero and ends lexing.
        if (--paren_depth_ < 0) return errorf("unexpected right paren");
        emit(Tok::kRightParen);
        return State::kInsideAction;
      default:
        break;
    }
    // "." followed by a non-digit starts a field; ".5" goes to the number state.
    if (c == '.' && pos_ < in_.size() && !isDigit(in_[pos_])) return State::kField;
    if (c == '.' || c == '+' || c == '-' || isDigit(c)) {
      backup();
      return State::kNumber;
    }
    if (isAlphaNumeric(c)) {
      backup();
      return State::kIdentifier;
    }
    // Other printable ASCII such as "," becomes a kChar token, which the parser then reports as
    // unexpected.
    if (c >= 0x20 && c < 0x7F) {
      emit(Tok::kChar);
      return State::kInsideAction;
    }
    return errorf("unrecognized character in action: " + formatU(c));
  }

  // Consumes a run of blanks. If the last blank begins " -}}", pos_ backs up one byte so that
  // blank stays part of the marker. Example: "x  -}}" emits one kSpace for the first blank; with a
  // single blank, no space token is emitted at all.
  State lexSpace() {
    size_t spaces = 0;
    while (isSpace(peek())) {
      next();
      ++spaces;
    }
    // A blank followed by "-}}" is a trim marker, not a separator.
    const std::string_view from_last = in_.substr(pos_ - 1);
    if (hasRightTrimMarker(from_last) &&
        from_last.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
      --pos_;
      if (spaces == 1) return State::kRightDelim;
    }
    emit(Tok::kSpace);
    return State::kInsideAction;
  }

  // A backslash skips the next byte, so \" does not end the literal. Escapes are only checked
  // later by unquote and unquoteChar; a newline or the end of input is an error.
  State lexQuoted(int quote, Tok type, const char* unterminated) {
    while (true) {
      int c = next();
      if (c == '\\') {
        c = next();
        if (c != kEof && c != '\n') continue;
        return errorf(unterminated);
      }
      if (c == kEof || c == '\n') return errorf(unterminated);
      if (c == quote) break;
    }
    emit(type);
    return State::kInsideAction;
  }

  // Raw strings may span lines; ignore() counts their newlines into line_.
  State lexRawQuote() {
    while (true) {
      const int c = next();
      if (c == kEof) return errorf("unterminated raw quoted string");
      if (c == '`') break;
    }
    emit(Tok::kRawString);
    return State::kInsideAction;
  }

  // A sign directly after a number starts a complex constant: "1+2i" gives kComplex. "1+2" fails
  // with bad number syntax: "1+2" because the second part does not end in 'i'.
  State lexNumber() {
    if (!scanNumber()) {
      return errorf("bad number syntax: " + goQuote(in_.substr(start_, pos_ - start_)));
    }
    if (const int sign = peek(); sign == '+' || sign == '-') {
      // A complex constant such as 1+2i: no blanks, must end in 'i'.
      if (!scanNumber() || in_[pos_ - 1] != 'i') {
        return errorf("bad number syntax: " + goQuote(in_.substr(start_, pos_ - start_)));
      }
      emit(Tok::kComplex);
      return State::kInsideAction;
    }
    emit(Tok::kNumber);
    return State::kInsideAction;
  }

  // The size of `digits` tells the base: 11 is decimal ("0123456789_"), so only decimals take an e
  // exponent, and 23 is hex, which takes p. A trailing letter or digit makes the token bad: "12ab"
  // consumes one more byte and fails quoting "12a".
  bool scanNumber() {
    accept("+-");
    std::string_view digits = "0123456789_";
    if (accept("0")) {
      if (accept("xX")) {
        digits = "0123456789abcdefABCDEF_";
      } else if (accept("oO")) {
        digits = "01234567_";
      } else if (accept("bB")) {
        digits = "01_";
      }
    }
    acceptRun(digits);
    if (accept(".")) acceptRun(digits);
    if (digits.size() == 11 && accept("eE")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    if (digits.size() == 23 && accept("pP")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    accept("i");
    if (isAlphaNumeric(peek())) {
      next();
      return false;
    }
    return true;
  }

  // `c` ends up as the byte that stopped the run, so "abc#" gives bad character U+0023 '#'.
  // Keywords must match the whole word; "true" and "false" become kBool.
  State lexIdentifier() {
    int c = next();
    while (c != kEof && isAlphaNumeric(c)) c = next();
    backup();
    if (!atTerminator()) return errorf("bad character " + formatU(c));
    const std::string_view word = in_.substr(start_, pos_ - start_);
    Tok type = Tok::kIdentifier;
    if (word == "if") {
      type = Tok::kIf;
    } else if (word == "else") {
      type = Tok::kElse;
    } else if (word == "end") {
      type = Tok::kEnd;
    } else if (word == "range") {
      type = Tok::kRange;
    } else if (word == "with") {
      type = Tok::kWith;
    } else if (word == "nil") {
      type = Tok::kNil;
    } else if (word == "true" || word == "false") {
      type = Tok::kBool;
    }
    emit(type);
    return State::kInsideAction;
  }

  // After "." or "$": a field or variable name, or the bare dot or "$".
  State lexFieldOrVariable(Tok type) {
    // A lone "." becomes kDot and a lone "$" a kVariable "$". The token text keeps its leading "."
    // or "$", and only one name is read, so "$.A" and ".A.B" arrive as several tokens that the
    // parser's operand() joins.
    if (atTerminator()) {
      emit(type == Tok::kVariable ? Tok::kVariable : Tok::kDot);
      return State::kInsideAction;
    }
    int c = next();
    while (c != kEof && isAlphaNumeric(c)) c = next();
    backup();
    if (!atTerminator()) return errorf("bad character " + formatU(c));
    emit(type);
    return State::kInsideAction;
  }

  std::string_view in_;
  // Next byte to read; start_ is where the pending token begins; width_ is the size of the last
  // read, for backup().
  size_t pos_ = 0;
  size_t start_ = 0;
  size_t width_ = 0;
  int line_ = 1;  // line of start_
  int paren_depth_ = 0;
  std::vector<Token> toks_;
};

// Go's strconv.UnquoteChar: one character or escape at s[i] inside a literal
// quoted by `quote`. Appends it to `out` and advances `i`; false on bad syntax.
bool unquoteChar(std::string_view s, size_t& i, char quote, std::string& out) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == static_cast<unsigned char>(quote)) return false;
  if (c >= 0x80) {
    auto [r, n] = decodeRune(s, i);
    appendRune(out, r);
    i += n;
    return true;
  }
  if (c != '\\') {
    out += static_cast<char>(c);
    ++i;
    return true;
  }
  if (i + 1 >= s.size()) return false;
  const char e = s[i + 1];
  i += 2;
  switch (e) {
    case 'a':
      out += '\a';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'v':
      out += '\v';
      return true;
    case '\\':
      out += '\\';
      return true;
    // An escaped quote is valid only for the literal's own quote: \' fails inside "...".
    case '\'':
    case '"':
      if (e != quote) return false;
      out += e;
      return true;
    case 'x':
    case 'u':
    case 'U': {
      const size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (i + n > s.size()) return false;
      uint32_t v = 0;
      for (size_t k = 0; k < n; ++k) {
        const char h = s[i + k];
        int d = 0;
        if (isDigit(h)) {
          d = h - '0';
        } else if (h >= 'a' && h <= 'f') {
          d = h - 'a' + 10;
        } else if (h >= 'A' && h <= 'F') {
          d = h - 'A' + 10;
        } else {
          return false;
        }
        v = (v << 4) | static_cast<uint32_t>(d);
      }
      i += n;
      if (e == 'x') {
        out += static_cast<char>(v);
        return true;
      }
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      appendRune(out, v);
      return true;
    }
    default:
      if (e >= '0' && e <= '7') {
        if (i + 2 > s.size()) return false;
        uint32_t v = static_cast<uint32_t>(e - '0');
        for (size_t k = 0; k < 2; ++k) {
          const char o = s[i + k];
          if (o < '0' || o > '7') return false;
          v = (v << 3) | static_cast<uint32_t>(o - '0');
        }
        if (v > 255) return false;
        i += 2;
        out += static_cast<char>(v);
        return true;
      }
      return false;
  }
}

// Go's strconv.Unquote for "..." and `...` literals.
std::optional<std::string> unquote(std::string_view lit) {
  // term() passes only kString and kRawString tokens, which the lexer ends with the quote they
  // started with, so only the body is examined.
  if (lit.size() < 2) return std::nullopt;
  const std::string_view body = lit.substr(1, lit.size() - 2);
  std::string out;
  if (lit.front() == '`') {
    // Raw strings lose their carriage returns.
    for (char c : body) {
      if (c != '\r') out += c;
    }
    return out;
  }
  for (size_t i = 0; i < body.size();) {
    // A newline may not appear in an interpreted string, even though the lexer never lets one into
    // such a token.
    if (body[i] == '\n' || !unquoteChar(body, i, '"', out)) return std::nullopt;
  }
  return out;
}

// Go's strconv.ParseInt(text, 0, 64): sign, base prefix 0x/0o/0b or a leading 0
// for octal, underscores between digits.
std::optional<int64_t> parseInt(std::string_view s) {
  // Examples: "0x1F" is 31, "017" is octal 15, "0_7" is 7, "08" fails (8 is not an octal digit),
  // "1__2" and "_1" fail, "0x_1" is 1.
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    // OR-ing 0x20 lowers ASCII letters, so "0X" and "0x" are alike.
    const char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      prefixed = true;
      s.remove_prefix(2);
    } else {
      base = 8;
    }
  }
  // Underscores may only stand between digits (a base prefix counts as one).
  char saw = prefixed ? '0' : '^';
  uint64_t v = 0;
  // A negative number may reach 2^63, so -9223372036854775808 parses.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  bool any = false;
  for (char c : s) {
    if (c == '_') {
      if (saw != '0') return std::nullopt;
      saw = '_';
      continue;
    }
    int d = 0;
    const char lower = static_cast<char>(c | 0x20);
    if (isDigit(c)) {
      d = c - '0';
    } else if (lower >= 'a' && lower <= 'f') {
      d = lower - 'a' + 10;
    } else {
      return std::nullopt;
    }
    if (d >= base) return std::nullopt;
    saw = '0';
    any = true;
    // Overflow check without overflowing: v * base + d <= limit holds exactly when v <= (limit -
    // d) / base.
    if (v > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return std::nullopt;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // A sign or prefix with no digits, such as "-" or "0x", fails.
  if (!any && !(base == 8 && !prefixed)) return std::nullopt;
  if (saw == '_') return std::nullopt;
  // The negation is done in unsigned arithmetic, so 2^63 becomes INT64_MIN; the conversion wraps
  // modulo 2^64 as C++20 defines it.
  return neg ? static_cast<int64_t>(uint64_t{0} - v) : static_cast<int64_t>(v);
}

}  // namespace

// ---------------------------------------------------------------------------
// Parse tree

enum class NodeType {
  kText,
  kAction,
  kIf,
  kRange,
  kWith,
  kList,
  kPipe,
  kCommand,
  kField,
  kDot,
  kNil,
  kBool,
  kNumber,
  kString,
  kIdentifier,
  kVariable,
  kChain,
  kElse,
  kEnd,
};

// One struct for every node kind; each kind uses only the members noted below. pos is a byte
// offset into the template text, turned into line and column by Executor::errorf.
struct Node {
  NodeType type;
  size_t pos = 0;
  // Text: the text. Identifier: the name. Number, String, Bool: the source.
  std::string text;
  // Field, Variable: the path ("$" first for a variable). Chain: its fields.
  std::vector<std::string> idents;
  // Set for Bool, Number and String nodes; Nil nodes keep the default nil value, which evalArg
  // returns as it is.
  Value constant;  // literals
  // List: its items. Pipe: its commands. Command: its arguments.
  std::vector<std::unique_ptr<Node>> nodes;
  std::unique_ptr<Node> pipe;       // Action, If, Range, With
  std::unique_ptr<Node> list;       // If, Range, With
  std::unique_ptr<Node> else_list;  // If, Range, With; may be null
  std::unique_ptr<Node> operand;    // Chain: what the fields apply to
};

namespace {

std::unique_ptr<Node> newNode(NodeType type, size_t pos) {
  auto n = std::make_unique<Node>();
  n->type = type;
  n->pos = pos;
  return n;
}

// The node as template text, as Go prints it in error messages.
std::string nodeString(const Node& n) {
  switch (n.type) {
    case NodeType::kText:
      return n.text;
    case NodeType::kAction:
      return "{{" + nodeString(*n.pipe) + "}}";
    case NodeType::kIf:
    case NodeType::kRange:
    case NodeType::kWith: {
      const char* name = n.type == NodeType::kIf      ? "if"
                         : n.type == NodeType::kRange ? "range"
                                                      : "with";
      std::string out =
          fmt::format("{{{{{} {}}}}}{}", name, nodeString(*n.pipe), nodeString(*n.list));
      if (n.else_list) out += "{{else}}" + nodeString(*n.else_list);
      return out + "{{end}}";
    }
    case NodeType::kList: {
      std::string out;
      for (const auto& item : n.nodes) out += nodeString(*item);
      return out;
    }
    case NodeType::kPipe: {
      std::string out;
      for (size_t i = 0; i < n.nodes.size(); ++i) {
        if (i > 0) out += " | ";
        out += nodeString(*n.nodes[i]);
      }
      return out;
    }
    case NodeType::kCommand: {
      std::string out;
      for (size_t i = 0; i < n.nodes.size(); ++i) {
        if (i > 0) out += ' ';
        if (n.nodes[i]->type == NodeType::kPipe) {
          out += "(" + nodeString(*n.nodes[i]) + ")";
        } else {
          out += nodeString(*n.nodes[i]);
        }
      }
      return out;
    }
    case NodeType::kField: {
      std::string out;
      for (const auto& id : n.idents) out += "." + id;
      return out;
    }
    case NodeType::kVariable: {
      std::string out;
      for (size_t i = 0; i < n.idents.size(); ++i) {
        if (i > 0) out += '.';
        out += n.idents[i];
      }
      return out;
    }
    case NodeType::kChain: {
      std::string out = n.operand->type == NodeType::kPipe ? "(" + nodeString(*n.operand) + ")"
                                                           : nodeString(*n.operand);
      for (const auto& id : n.idents) out += "." + id;
      return out;
    }
    case NodeType::kDot:
      return ".";
    case NodeType::kNil:
      return "nil";
    case NodeType::kBool:
    case NodeType::kNumber:
    case NodeType::kString:
    case NodeType::kIdentifier:
      return n.text;
    case NodeType::kElse:
      return "{{else}}";
    case NodeType::kEnd:
      return "{{end}}";
  }
  return "";
}

// The names the parser accepts; kFunctionDefs holds the same twelve, which the executor looks up.
constexpr std::string_view kFunctions[] = {"and", "eq", "ge", "gt",  "index", "le",
                                           "len", "lt", "ne", "not", "or",    "print"};

bool hasFunction(std::string_view name) {
  return std::find(std::begin(kFunctions), std::end(kFunctions), name) != std::end(kFunctions);
}

// Splits at every dot: "A.B" gives {"A", "B"}, "$" gives {"$"}, "" gives {""}. With no dot left,
// substr runs to the end.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    out.emplace_back(path.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Recursive descent over the token list, shaped like Go's parser so that
// errors come out at the same places. On the first error `err_` is set and
// every function returns null up to Parse().
class Parser {
 public:
  Parser(std::string_view name, std::vector<Token> toks) : name_(name), toks_(std::move(toks)) {}

  // Stray {{end}} or {{else}} at the top level fail, for example with "unexpected {{end}}".
  Result<std::unique_ptr<Node>> Parse() {
    auto root = newNode(NodeType::kList, 0);
    while (peek().type != Tok::kEOF) {
      auto n = textOrAction();
      if (!n) return std::unexpected(*err_);
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) {
        fail("unexpected " + nodeString(*n));
        return std::unexpected(*err_);
      }
      root->nodes.push_back(std::move(n));
    }
    return root;
  }

 private:
  // The token list behaves as if its last token (EOF or an error) repeated
  // forever, so that reading past it and backing up stay consistent.
  const Token& token(size_t i) const { return toks_[std::min(i, toks_.size() - 1)]; }
  // furthest_ is the highest token index read, clamped to the last token; fail() takes its line
  // for the message.
  const Token& next() {
    furthest_ = std::max(furthest_, std::min(i_, toks_.size() - 1));
    return token(i_++);
  }
  // After reading past the end i_ may exceed the list size; token() clamps, so backing up stays
  // consistent.
  void backup() { --i_; }
  const Token& peek() {
    furthest_ = std::max(furthest_, std::min(i_, toks_.size() - 1));
    return token(i_);
  }
  const Token& nextNonSpace() {
    while (token(i_).type == Tok::kSpace) next();
    return next();
  }
  // The spaces before the token stay consumed: only the read of the non-space token itself is
  // undone.
  const Token& peekNonSpace() {
    nextNonSpace();
    backup();
    return token(i_);
  }

  // Records the first error, with the line of the furthest token read, as Go does.
  std::nullptr_t fail(std::string message) {
    // Keeps only the first error, as "template: NAME:LINE: message". It returns nullptr so callers
    // can write "return fail(...)".
    if (!err_) {
      err_ = Error(fmt::format("template: {}:{}: {}", name_, toks_[furthest_].line, message));
    }
    return nullptr;
  }

  // A string token longer than 10 bytes shows its first 10 runes quoted, then "..."; keywords and
  // the dot print as "<if>" and "<.>".
  static std::string tokenString(const Token& t) {
    if (t.type == Tok::kEOF) return "EOF";
    if (t.type == Tok::kError) return t.val;
    if (t.type > Tok::kKeyword) return "<" + t.val + ">";
    if (t.val.size() > 10) return goQuote(firstRunes(t.val, 10)) + "...";
    return goQuote(t.val);
  }

  // When a lexer error lies on another line than the action's "{{", its location is added, as in
  // "unclosed action started at t:1". A message already ending in " action" gets only " started at
  // ...".
  std::nullptr_t unexpected(const Token& t, std::string_view context) {
    if (t.type == Tok::kError) {
      std::string extra;
      if (action_line_ != 0 && action_line_ != t.line) {
        extra = fmt::format(" in action started at {}:{}", name_, action_line_);
        if (t.val.ends_with(" action")) extra = extra.substr(std::string_view(" in action").size());
      }
      return fail(t.val + extra);
    }
    return fail(fmt::format("unexpected {} in {}", tokenString(t), context));
  }

  // The pointer refers into toks_, which is never changed after construction.
  const Token* expect(Tok type, std::string_view context) {
    const Token& t = nextNonSpace();
    if (t.type != type) {
      unexpected(t, context);
      return nullptr;
    }
    return &t;
  }

  // action_line_ is set only while the action is parsed, so unexpected() can tell where it
  // started.
  std::unique_ptr<Node> textOrAction() {
    const Token& t = nextNonSpace();
    switch (t.type) {
      case Tok::kText: {
        auto n = newNode(NodeType::kText, t.pos);
        n->text = t.val;
        return n;
      }
      case Tok::kLeftDelim: {
        action_line_ = t.line;
        auto n = action();
        action_line_ = 0;
        return n;
      }
      default:
        return unexpected(t, "input");
    }
  }

  std::unique_ptr<Node> action() {
    const Token& t = nextNonSpace();
    switch (t.type) {
      case Tok::kElse:
        return elseControl();
      case Tok::kEnd:
        return endControl();
      case Tok::kIf:
        return control(NodeType::kIf, "if");
      case Tok::kRange:
        return control(NodeType::kRange, "range");
      case Tok::kWith:
        return control(NodeType::kWith, "with");
      default:
        break;
    }
    // Not a keyword: the token is put back and read again as the first word of the pipeline.
    backup();
    const size_t pos = peek().pos;
    auto pipe = pipeline("command", Tok::kRightDelim);
    if (!pipe) return nullptr;
    auto n = newNode(NodeType::kAction, pos);
    n->pipe = std::move(pipe);
    return n;
  }

  // With "else if" or "else with", the keyword is left unread; control() finds it with peek(),
  // since peekNonSpace() has already consumed the blanks.
  std::unique_ptr<Node> elseControl() {
    const Token& peeked = peekNonSpace();
    // "{{else if" and "{{else with" leave the keyword for control() to read.
    if (peeked.type == Tok::kIf || peeked.type == Tok::kWith) {
      return newNode(NodeType::kElse, peeked.pos);
    }
    const Token* t = expect(Tok::kRightDelim, "else");
    if (!t) return nullptr;
    return newNode(NodeType::kElse, t->pos);
  }

  std::unique_ptr<Node> endControl() {
    const Token* t = expect(Tok::kRightDelim, "end");
    if (!t) return nullptr;
    return newNode(NodeType::kEnd, t->pos);
  }

  // The part after the keyword of if, range and with, up to the matching end.
  std::unique_ptr<Node> control(NodeType type, std::string_view context) {
    auto pipe = pipeline(context, Tok::kRightDelim);
    if (!pipe) return nullptr;
    // The depth counter is shared with parenthesised pipelines, so the limit of 100 covers both
    // kinds of nesting together.
    if (depth_ >= kMaxDepth) return fail("max nesting depth exceeded");
    ++depth_;
    auto n = newNode(type, pipe->pos);
    n->pipe = std::move(pipe);
    auto [list, next_node] = itemList();
    if (!list) return nullptr;
    n->list = std::move(list);
    if (next_node->type == NodeType::kElse) {
      // "{{if a}}x{{else if b}}y{{end}}" is "{{if a}}x{{else}}{{if b}}y{{end}}{{end}}".
      const Tok chained = type == NodeType::kIf ? Tok::kIf : Tok::kWith;
      if (type != NodeType::kRange && peek().type == chained) {
        next();
        n->else_list = newNode(NodeType::kList, next_node->pos);
        auto inner = control(type, context);
        if (!inner) return nullptr;
        n->else_list->nodes.push_back(std::move(inner));
      } else {
        auto [else_list, end] = itemList();
        if (!else_list) return nullptr;
        // After an else list only {{end}} may follow: a second {{else}} fails with "expected end;
        // found {{else}}".
        if (end->type != NodeType::kEnd) return fail("expected end; found " + nodeString(*end));
        n->else_list = std::move(else_list);
      }
    }
    --depth_;
    return n;
  }

  // Items up to {{end}} or {{else}}, which is returned second.
  std::pair<std::unique_ptr<Node>, std::unique_ptr<Node>> itemList() {
    // Returns {nullptr, nullptr} after an error, and fails on running into EOF before {{end}} or
    // {{else}}.
    auto list = newNode(NodeType::kList, peekNonSpace().pos);
    while (peekNonSpace().type != Tok::kEOF) {
      auto n = textOrAction();
      if (!n) return {};
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) {
        return {std::move(list), std::move(n)};
      }
      list->nodes.push_back(std::move(n));
    }
    fail("unexpected EOF");
    return {};
  }

  // Reads commands until the `end` token, which is "}}" for actions and ")" for parenthesised
  // pipelines. Tokens such as := and = fall to the default case and fail.
  std::unique_ptr<Node> pipeline(std::string_view context, Tok end) {
    auto pipe = newNode(NodeType::kPipe, peekNonSpace().pos);
    while (true) {
      const Token& t = nextNonSpace();
      if (t.type == end) {
        if (!checkPipeline(*pipe, context)) return nullptr;
        return pipe;
      }
      switch (t.type) {
        case Tok::kBool:
        case Tok::kCharConstant:
        case Tok::kComplex:
        case Tok::kDot:
        case Tok::kField:
        case Tok::kIdentifier:
        case Tok::kNumber:
        case Tok::kNil:
        case Tok::kRawString:
        case Tok::kString:
        case Tok::kVariable:
        case Tok::kLeftParen: {
          // Put back so that command() reads it as its first operand.
          backup();
          auto cmd = command();
          if (!cmd) return nullptr;
          pipe->nodes.push_back(std::move(cmd));
          break;
        }
        default:
          return unexpected(t, context);
      }
    }
  }

  // "{{}}" fails with missing value for command; "{{.A | 3}}" fails with non executable command in
  // pipeline stage 2. Character constants are Number nodes, so they are refused too.
  bool checkPipeline(const Node& pipe, std::string_view context) {
    if (pipe.nodes.empty()) {
      fail(fmt::format("missing value for {}", context));
      return false;
    }
    // Only the first stage may be a constant: later ones receive a value.
    for (size_t i = 1; i < pipe.nodes.size(); ++i) {
      switch (pipe.nodes[i]->nodes[0]->type) {
        case NodeType::kBool:
        case NodeType::kDot:
        case NodeType::kNil:
        case NodeType::kNumber:
        case NodeType::kString:
          fail(fmt::format("non executable command in pipeline stage {}", i + 1));
          return false;
        default:
          break;
      }
    }
    return true;
  }

  // Collects operands separated by spaces. A "|" is consumed and ends the command, while "}}" and
  // ")" are put back for pipeline() to see. operand() gives null without error for a token that
  // cannot start a term, and then next() reports that token, as in unexpected "," in operand.
  std::unique_ptr<Node> command() {
    auto cmd = newNode(NodeType::kCommand, peekNonSpace().pos);
    while (true) {
      peekNonSpace();
      auto op = operand();
      if (err_) return nullptr;
      if (op) cmd->nodes.push_back(std::move(op));
      const Token& t = next();
      if (t.type == Tok::kSpace) continue;
      if (t.type == Tok::kRightDelim || t.type == Tok::kRightParen) {
        backup();
      } else if (t.type != Tok::kPipe) {
        return unexpected(t, "operand");
      }
      break;
    }
    if (cmd->nodes.empty()) return fail("empty command");
    return cmd;
  }

  // Field tokens directly after a term form a chain: "(index .L 0).Name" gives a Chain node with a
  // Pipe operand and idents {"Name"}. A field after a literal, as in "true.A", fails with
  // unexpected . after term "true".
  std::unique_ptr<Node> operand() {
    auto node = term();
    if (!node || peek().type != Tok::kField) return node;
    auto chain = newNode(NodeType::kChain, peek().pos);
    while (peek().type == Tok::kField) {
      // The token text is ".A", so the leading dot is cut off before splitting.
      for (auto& id : splitPath(std::string_view(next().val).substr(1))) {
        chain->idents.push_back(std::move(id));
      }
    }
    switch (node->type) {
      case NodeType::kField:
      case NodeType::kVariable: {
        // ".A.B" and "$.A" stay one node, placed where the chain starts.
        auto merged = newNode(node->type, chain->pos);
        merged->idents = std::move(node->idents);
        for (auto& id : chain->idents) merged->idents.push_back(std::move(id));
        return merged;
      }
      case NodeType::kBool:
      case NodeType::kString:
      case NodeType::kNumber:
      case NodeType::kNil:
      case NodeType::kDot:
        return fail("unexpected . after term " + goQuote(nodeString(*node)));
      default:
        chain->operand = std::move(node);
        return chain;
    }
  }

  // Functions are checked by name while parsing: "{{foo}}" fails with function "foo" not defined.
  // Any other token is put back and null returned without an error, so command() decides what it
  // means.
  std::unique_ptr<Node> term() {
    const Token& t = nextNonSpace();
    switch (t.type) {
      case Tok::kIdentifier: {
        if (!hasFunction(t.val))
          return fail(fmt::format("function {} not defined", goQuote(t.val)));
        auto n = newNode(NodeType::kIdentifier, t.pos);
        n->text = t.val;
        return n;
      }
      case Tok::kDot:
        return newNode(NodeType::kDot, t.pos);
      case Tok::kNil:
        return newNode(NodeType::kNil, t.pos);
      case Tok::kVariable: {
        auto n = newNode(NodeType::kVariable, t.pos);
        n->idents = splitPath(t.val);
        // Declarations are not supported, so "$" is the only variable.
        if (n->idents[0] != "$") return fail("undefined variable " + goQuote(n->idents[0]));
        return n;
      }
      case Tok::kField: {
        auto n = newNode(NodeType::kField, t.pos);
        n->idents = splitPath(std::string_view(t.val).substr(1));
        return n;
      }
      case Tok::kBool: {
        auto n = newNode(NodeType::kBool, t.pos);
        n->text = t.val;
        n->constant = Value(t.val == "true");
        return n;
      }
      case Tok::kCharConstant:
      case Tok::kComplex:
      case Tok::kNumber:
        return number(t);
      case Tok::kLeftParen: {
        if (depth_ >= kMaxDepth) return fail("max expression depth exceeded");
        ++depth_;
        auto pipe = pipeline("parenthesized pipeline", Tok::kRightParen);
        --depth_;
        return pipe;
      }
      case Tok::kString:
      case Tok::kRawString: {
        std::optional<std::string> s = unquote(t.val);
        if (!s) return fail("invalid syntax");
        auto n = newNode(NodeType::kString, t.pos);
        n->text = t.val;
        n->constant = Value(std::move(*s));
        return n;
      }
      default:
        backup();
        return nullptr;
    }
  }

  // A character constant becomes its code point: 'a' is 97 and '\n' is 10. "''" is too short and
  // 'ab' is malformed. The rune is decoded again from the UTF-8 that unquoteChar appended.
  std::unique_ptr<Node> number(const Token& t) {
    auto n = newNode(NodeType::kNumber, t.pos);
    n->text = t.val;
    if (t.type == Tok::kCharConstant) {
      const std::string_view text = t.val;
      std::string rune;
      size_t i = 1;
      if (text.size() < 3 || !unquoteChar(text, i, '\'', rune)) return fail("invalid syntax");
      if (text.substr(i) != "'") return fail("malformed character constant: " + t.val);
      n->constant = Value(static_cast<int64_t>(decodeRune(rune, 0).first));
      return n;
    }
    // Only integer constants: floating-point and complex ones have no use here.
    std::optional<int64_t> v = t.type == Tok::kNumber ? parseInt(t.val) : std::nullopt;
    // Floats such as "1.5" fail here with illegal number syntax: "1.5", and so does every complex
    // constant.
    if (!v) return fail("illegal number syntax: " + goQuote(t.val));
    n->constant = Value(*v);
    return n;
  }

  std::string name_;
  std::vector<Token> toks_;
  size_t i_ = 0;
  // Index of the next token; furthest_ is the highest index read, for error lines.
  size_t furthest_ = 0;
  // Line of the current action's "{{", or 0 outside any action.
  int action_line_ = 0;
  int depth_ = 0;
  std::optional<Error> err_;
};

// ---------------------------------------------------------------------------
// Built-in functions. Each returns the value or a message that the executor
// wraps as "error calling NAME: MESSAGE".

using Args = std::vector<Value>;
using Builtin = Result<Value> (*)(const Args&);

// The kinds that can be compared; lists and records are kInvalid.
enum class Basic { kBool, kInt, kString, kInvalid };

Basic basicKind(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kBool:
      return Basic::kBool;
    case Value::Kind::kInt:
      return Basic::kInt;
    case Value::Kind::kString:
      return Basic::kString;
    default:
      return Basic::kInvalid;
  }
}

constexpr const char* kBadComparisonType = "invalid type for comparison";
constexpr const char* kBadComparison = "incompatible types for comparison";

// Go's eq: true when the first argument equals any of the others, so "eq 2 1 2" is true. Mixed
// kinds fail unless one side is nil, which just compares unequal; nil equals nil. Lists and
// records fail with invalid type for comparison. eq is declared variadic with one fixed parameter,
// so a single argument gets here and fails.
Result<Value> eqFn(const Args& a) {
  if (a.size() < 2) return Fail("missing argument for comparison");
  const Value& x = a[0];
  for (size_t i = 1; i < a.size(); ++i) {
    const Value& y = a[i];
    bool truth = false;
    if (x.kind() != y.kind()) {
      if (x.kind() != Value::Kind::kNil && y.kind() != Value::Kind::kNil) {
        return Fail(kBadComparison);
      }
    } else {
      switch (basicKind(x)) {
        case Basic::kBool:
          truth = x.AsBool() == y.AsBool();
          break;
        case Basic::kInt:
          truth = x.AsInt() == y.AsInt();
          break;
        case Basic::kString:
          truth = x.AsString() == y.AsString();
          break;
        case Basic::kInvalid:
          if (x.kind() != Value::Kind::kNil) return Fail(kBadComparisonType);
          truth = true;  // nil equals nil
          break;
      }
    }
    if (truth) return Value(true);
  }
  return Value(false);
}

// Only ints and strings are ordered, strings bytewise; bools and non-basic values fail as invalid,
// mixed kinds as incompatible.
Result<bool> less(const Value& x, const Value& y) {
  const Basic k1 = basicKind(x);
  const Basic k2 = basicKind(y);
  if (k1 == Basic::kInvalid || k2 == Basic::kInvalid) return Fail(kBadComparisonType);
  if (k1 != k2) return Fail(kBadComparison);
  if (k1 == Basic::kBool) return Fail(kBadComparisonType);
  if (k1 == Basic::kInt) return x.AsInt() < y.AsInt();
  return x.AsString() < y.AsString();
}

Result<Value> neFn(const Args& a) {
  Result<Value> eq = eqFn(a);
  if (!eq) return eq;
  return Value(!eq->AsBool());
}

// lt, le, gt, ge and ne are declared with exactly two parameters, and evalFunction checks this, so
// a[0] and a[1] exist.
Result<Value> ltFn(const Args& a) {
  Result<bool> r = less(a[0], a[1]);
  if (!r) return std::unexpected(r.error());
  return Value(*r);
}

// For "le 3 3" less gives false and eqFn then gives true. less has already checked the kinds, so
// eqFn cannot fail here.
Result<Value> leFn(const Args& a) {
  Result<bool> r = less(a[0], a[1]);
  if (!r) return std::unexpected(r.error());
  if (*r) return Value(true);
  return eqFn(a);
}

Result<Value> gtFn(const Args& a) {
  Result<Value> le = leFn(a);
  if (!le) return le;
  return Value(!le->AsBool());
}

Result<Value> geFn(const Args& a) {
  Result<bool> r = less(a[0], a[1]);
  if (!r) return std::unexpected(r.error());
  return Value(!*r);
}

Result<Value> notFn(const Args& a) { return Value(!a[0].Truth()); }

// Strings count bytes: "len \"é\"" is 2. Ints, bools and records fail with "len of type" and their
// type name.
Result<Value> lenFn(const Args& a) {
  switch (a[0].kind()) {
    case Value::Kind::kString:
      return Value(static_cast<int64_t>(a[0].AsString().size()));
    case Value::Kind::kList:
      return Value(static_cast<int64_t>(a[0].Items().size()));
    case Value::Kind::kNil:
      return Fail("len of nil pointer");
    default:
      return Fail("len of type " + a[0].TypeName());
  }
}

// Each further argument indexes the result of the previous one: "index .L 1 0" takes element 0 of
// element 1. With no index the item itself comes back; "index \"abc\" 1" gives 98.
Result<Value> indexFn(const Args& a) {
  Value item = a[0];
  if (item.kind() == Value::Kind::kNil) return Fail("index of untyped nil");
  for (size_t i = 1; i < a.size(); ++i) {
    const Value& index = a[i];
    const bool is_string = item.kind() == Value::Kind::kString;
    if (!is_string && item.kind() != Value::Kind::kList) {
      return Fail("can't index item of type " + item.TypeName());
    }
    if (index.kind() == Value::Kind::kNil) return Fail("cannot index slice/array with nil");
    if (index.kind() != Value::Kind::kInt) {
      return Fail("cannot index slice/array with type " + index.TypeName());
    }
    const int64_t x = index.AsInt();
    const size_t size = is_string ? item.AsString().size() : item.Items().size();
    if (x < 0 || static_cast<uint64_t>(x) >= size) {
      return Fail(fmt::format("index out of range: {}", x));
    }
    // A text yields the byte's value, as Go's uint8 does.
    item = is_string ? Value(static_cast<int64_t>(static_cast<unsigned char>(item.AsString()[x])))
                     : Value(item.Items()[x]);
  }
  return item;
}

// "print 1 2" gives "1 2", "print \"a\" 1" gives "a1", and "print 1 \"a\" 2" gives "1a2".
Result<Value> printFn(const Args& a) {
  // fmt.Sprint: a blank between two operands when neither is a text.
  std::string out;
  bool prev_string = false;
  for (size_t i = 0; i < a.size(); ++i) {
    const bool is_string = a[i].kind() == Value::Kind::kString;
    if (i > 0 && !is_string && !prev_string) out += ' ';
    out += a[i].Format();
    prev_string = is_string;
  }
  return Value(std::move(out));
}

// A variadic function needs at least `fixed` inputs; any other function needs exactly `fixed`. A
// piped value counts as an input.
struct FunctionDef {
  std::string_view name;
  Builtin fn;    // null for and/or, which the executor evaluates lazily
  size_t fixed;  // parameters before the variadic one
  bool variadic;
};

constexpr FunctionDef kFunctionDefs[] = {
    {"and", nullptr, 1, true}, {"or", nullptr, 1, true},    {"not", notFn, 1, false},
    {"len", lenFn, 1, false},  {"index", indexFn, 1, true}, {"print", printFn, 0, true},
    {"eq", eqFn, 1, true},     {"ne", neFn, 2, false},      {"lt", ltFn, 2, false},
    {"le", leFn, 2, false},    {"gt", gtFn, 2, false},      {"ge", geFn, 2, false},
};

const FunctionDef* findFunction(std::string_view name) {
  for (const FunctionDef& f : kFunctionDefs) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Executor

using NodeList = std::vector<std::unique_ptr<Node>>;

// Holds references to the name, the template text and the data root, so it must not outlive them.
// at_ is the node errors are placed at, and out_ collects the output.
class Executor {
 public:
  Executor(const std::string& name, const std::string& text, const Value& root)
      : name_(name), text_(text), root_(root) {}

  // The output is returned only when the whole walk succeeds; a failed run yields just the error.
  Result<std::string> Run(const Node& list) {
    Status s = walk(root_, list);
    if (!s) return std::unexpected(s.error());
    return std::move(out_);
  }

 private:
  void at(const Node& n) { at_ = &n; }

  // The error, placed at the current node as Go's executor places it.
  std::unexpected<Error> errorf(std::string message) const {
    if (at_ == nullptr) return Fail(fmt::format("template: {}: {}", name_, message));
    const std::string_view before = std::string_view(text_).substr(0, at_->pos);
    const size_t nl = before.rfind('\n');
    const size_t col = nl == std::string_view::npos ? at_->pos : at_->pos - nl - 1;
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    std::string context = nodeString(*at_);
    const std::string_view head = firstRunes(context, 20);
    if (head.size() < context.size()) context = std::string(head) + "...";
    return Fail(fmt::format("template: {}:{}:{}: executing {} at <{}>: {}", name_, line, col,
                            goQuote(name_), context, message));
  }

  // Text is copied as it is. An action prints "<no value>" when its value is nil. with rebinds dot
  // to its value for its list, while else lists keep the outer dot.
  Status walk(const Value& dot, const Node& n) {
    switch (n.type) {
      case NodeType::kText:
        out_ += n.text;
        return {};
      case NodeType::kList:
        for (const auto& item : n.nodes) {
          if (Status s = walk(dot, *item); !s) return s;
        }
        return {};
      case NodeType::kAction: {
        Result<Value> v = evalPipeline(dot, *n.pipe);
        if (!v) return std::unexpected(v.error());
        at(n);
        out_ += v->kind() == Value::Kind::kNil ? "<no value>" : v->Format();
        return {};
      }
      case NodeType::kIf:
      case NodeType::kWith: {
        Result<Value> v = evalPipeline(dot, *n.pipe);
        if (!v) return std::unexpected(v.error());
        if (v->Truth()) return walk(n.type == NodeType::kWith ? *v : dot, *n.list);
        if (n.else_list) return walk(dot, *n.else_list);
        return {};
      }
      case NodeType::kRange:
        return walkRange(dot, n);
      default:
        at(n);
        return errorf("unknown node: " + nodeString(n));
    }
  }

  // Only lists are iterated: ranging over an integer (newer Go) would let a
  // short template run for as long as it likes.
  Status walkRange(const Value& dot, const Node& r) {
    at(r);
    Result<Value> v = evalPipeline(dot, *r.pipe);
    if (!v) return std::unexpected(v.error());
    switch (v->kind()) {
      case Value::Kind::kList:
        if (v->Items().empty()) break;
        for (const Value& item : v->Items()) {
          if (Status s = walk(item, *r.list); !s) return s;
        }
        return {};
      case Value::Kind::kNil:
        break;
      default:
        at(r);
        return errorf("range can't iterate over " + v->Format());
    }
    if (r.else_list) return walk(dot, *r.else_list);
    return {};
  }

  // Each command's result becomes the final argument of the next: "{{\"abc\" | len}}" is
  // len("abc"), 3. checkPipeline refuses empty pipelines, so `value` is set at the end.
  Result<Value> evalPipeline(const Value& dot, const Node& pipe) {
    at(pipe);
    std::optional<Value> value;
    for (const auto& cmd : pipe.nodes) {
      Result<Value> v = evalCommand(dot, *cmd, value);
      if (!v) return v;
      value = std::move(*v);
    }
    return *value;
  }

  // A word that is not a function takes no arguments: "{{(.A) 1}}" fails with can't give argument
  // to non-function.
  Status notAFunction(const NodeList& args, const std::optional<Value>& final) {
    if (args.size() > 1 || final) {
      return errorf("can't give argument to non-function " + nodeString(*args[0]));
    }
    return {};
  }

  // Dispatches on the command's first word. Fields, chains, functions, parenthesised pipelines and
  // "$" are handled by their own helpers; dot, nil and literals only pass notAFunction, and
  // "{{nil}}" fails outright.
  Result<Value> evalCommand(const Value& dot, const Node& cmd, const std::optional<Value>& final) {
    const Node& first = *cmd.nodes[0];
    const bool has_args = cmd.nodes.size() > 1 || final.has_value();
    switch (first.type) {
      case NodeType::kField:
        at(first);
        return evalFieldChain(dot, first.idents, 0, has_args);
      case NodeType::kChain:
        return evalChain(dot, first, has_args);
      case NodeType::kIdentifier:
        return evalFunction(dot, first, cmd, &cmd.nodes, final);
      case NodeType::kPipe:
        if (Status s = notAFunction(cmd.nodes, final); !s) return std::unexpected(s.error());
        return evalPipeline(dot, first);
      case NodeType::kVariable:
        return evalVariable(first, has_args);
      default:
        break;
    }
    at(first);
    if (Status s = notAFunction(cmd.nodes, final); !s) return std::unexpected(s.error());
    switch (first.type) {
      case NodeType::kDot:
        return dot;
      case NodeType::kNil:
        return errorf("nil is not a command");
      default:
        return first.constant;
    }
  }

  // Looks up idents[from..] one after the other, starting at `receiver`.
  Result<Value> evalFieldChain(Value receiver, const std::vector<std::string>& idents, size_t from,
                               bool has_args) {
    for (size_t i = from; i < idents.size(); ++i) {
      const std::string& name = idents[i];
      // Fields of nothing are nothing, as in Go.
      if (receiver.kind() == Value::Kind::kNil) return Value();
      const Value* field = receiver.Field(name);
      if (field == nullptr) {
        return errorf(fmt::format("can't evaluate field {} in type {}", name, receiver.TypeName()));
      }
      if (i + 1 == idents.size() && has_args) {
        return errorf(name + " has arguments but cannot be invoked as function");
      }
      receiver = *field;
    }
    return receiver;
  }

  Result<Value> evalChain(const Value& dot, const Node& chain, bool has_args) {
    if (chain.operand->type == NodeType::kNil) {
      at(chain);
      return errorf("indirection through explicit nil in " + nodeString(chain));
    }
    Result<Value> base = evalArg(dot, *chain.operand);
    if (!base) return base;
    at(chain);
    return evalFieldChain(*base, chain.idents, 0, has_args);
  }

  // "$" alone is the root; "$.A.B" has idents {"$", "A", "B"} and is looked up from the root
  // starting at "A".
  Result<Value> evalVariable(const Node& var, bool has_args) {
    at(var);
    if (var.idents.size() == 1) {
      if (has_args) return errorf("can't give argument to non-function " + nodeString(var));
      return root_;
    }
    return evalFieldChain(root_, var.idents, 1, has_args);
  }

  // `args` holds the command's words, the function's name first; null when the
  // function appears as an argument itself and gets no arguments.
  Result<Value> evalFunction(const Value& dot, const Node& ident, const Node& cmd,
                             const NodeList* args, const std::optional<Value>& final) {
    at(ident);
    const std::string& name = ident.text;
    const FunctionDef* f = findFunction(name);
    if (f == nullptr) return errorf(goQuote(name) + " is not a defined function");
    const size_t given = args ? args->size() - 1 : 0;
    const size_t num_in = given + (final ? 1 : 0);
    if (f->variadic) {
      if (num_in < f->fixed) {
        return errorf(fmt::format("wrong number of args for {}: want at least {} got {}", name,
                                  f->fixed, given));
      }
    } else if (num_in != f->fixed) {
      return errorf(
          fmt::format("wrong number of args for {}: want {} got {}", name, f->fixed, num_in));
    }

    if (f->fn == nullptr) {
      // and/or stop at the first operand that decides the result.
      const bool is_or = name == "or";
      Value v;
      for (size_t i = 1; i <= given; ++i) {
        Result<Value> r = evalArg(dot, *(*args)[i]);
        if (!r) return r;
        if (r->Truth() == is_or) return r;
        v = std::move(*r);
      }
      if (final) v = *final;
      return v;
    }

    Args argv;
    for (size_t i = 1; i <= given; ++i) {
      Result<Value> r = evalArg(dot, *(*args)[i]);
      if (!r) return r;
      argv.push_back(std::move(*r));
    }
    if (final) argv.push_back(*final);
    Result<Value> result = f->fn(argv);
    if (!result) {
      // Built-in errors are placed at the whole command and prefixed "error calling NAME:".
      at(cmd);
      return errorf(fmt::format("error calling {}: {}", name, result.error().message()));
    }
    return result;
  }

  // at(n) places errors at the argument itself. An identifier argument is called with no
  // arguments.
  Result<Value> evalArg(const Value& dot, const Node& n) {
    at(n);
    switch (n.type) {
      case NodeType::kDot:
        return dot;
      case NodeType::kField:
        return evalFieldChain(dot, n.idents, 0, false);
      case NodeType::kVariable:
        return evalVariable(n, false);
      case NodeType::kPipe:
        return evalPipeline(dot, n);
      case NodeType::kIdentifier:
        return evalFunction(dot, n, n, nullptr, std::nullopt);
      case NodeType::kChain:
        return evalChain(dot, n, false);
      default:
        return n.constant;  // literals; nil is the nil value
    }
  }

  const std::string& name_;
  const std::string& text_;
  const Value& root_;
  const Node* at_ = nullptr;
  std::string out_;
};

}  // namespace

// The lexer runs to completion before parsing starts; `name` appears only in messages. Copies of
// name and text are kept because execution errors compute line and column from the text.
Result<Template> Template::Parse(std::string_view name, std::string_view text) {
  Parser parser(name, Lexer(text).Run());
  Result<std::unique_ptr<Node>> root = parser.Parse();
  if (!root) return std::unexpected(root.error());
  return Template(std::string(name), std::string(text),
                  std::shared_ptr<const Node>(std::move(*root)));
}

// Each call builds a fresh Executor, so runs share no state beyond the immutable tree.
Result<std::string> Template::Execute(const Value& data) const {
  return Executor(name_, text_, data).Run(*root_);
}

}  // namespace varlo::platform::gotemplate
