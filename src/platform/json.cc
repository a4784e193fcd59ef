#include "platform/json.h"

namespace varlo::platform {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendControl(std::string& out, unsigned char c) {
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

template <bool kHtmlSafe>
void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b':
          // Both arms are cast to void because the conditional operator needs matching types and
          // AppendControl returns void.
          kHtmlSafe ? AppendControl(out, c) : void(out += "\\b");
          break;
        case '\f':
          kHtmlSafe ? AppendControl(out, c) : void(out += "\\f");
          break;
        case '<': kHtmlSafe ? void(out += "\\u003c") : void(out += '<'); break;
        case '>': kHtmlSafe ? void(out += "\\u003e") : void(out += '>'); break;
        case '&': kHtmlSafe ? void(out += "\\u0026") : void(out += '&'); break;
        default:
          if (c < 0x20) {
            AppendControl(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    Rune r = DecodeRune(s, i);
    if (!r.valid) {
      out += "\\ufffd";
    } else if (kHtmlSafe && (r.code == 0x2028 || r.code == 0x2029)) {
      out += r.code == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, r.width));
    }
    i += r.width;
  }
  out += '"';
}

}  // namespace

void AppendJsonStringHtmlSafe(std::string& out, std::string_view s) {
  AppendJsonString<true>(out, s);
}

void AppendJsonStringLog(std::string& out, std::string_view s) {
  AppendJsonString<false>(out, s);
}

}  // namespace varlo::platform
