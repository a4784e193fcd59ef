// The JSON string writers get any bytes a task prints or a batch system
// reports. Their output must always be one valid JSON string that decodes to
// the input, with each invalid UTF-8 byte replaced by U+FFFD.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json.h"

namespace {

// The input as a decoder of the output must see it.
std::string Expected(std::string_view s) {
  std::string want;
  for (size_t i = 0; i < s.size();) {
    const auto r = varlo::platform::DecodeRune(s, i);
    if (r.width == 0) std::abort();
    if (r.valid) {
      want.append(s.substr(i, r.width));
    } else {
      want += "\xEF\xBF\xBD";
    }
    i += r.width;
  }
  return want;
}

void Check(const char* flavour, std::string_view input, const std::string& out,
           const std::string& want) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(out);
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "%s: output is no JSON: %s\n", flavour, e.what());
    std::abort();
  }
  if (!j.is_string() || j.get<std::string>() != want) {
    std::fprintf(stderr, "%s: %zu input bytes decode differently\n", flavour, input.size());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  const std::string want = Expected(s);

  std::string html;
  varlo::platform::AppendJsonStringHtmlSafe(html, s);
  Check("html-safe", s, html, want);
  if (html.find_first_of("<>&") != std::string::npos) {
    std::fprintf(stderr, "html-safe: output keeps markup characters\n");
    std::abort();
  }

  std::string log;
  varlo::platform::AppendJsonStringLog(log, s);
  Check("log", s, log, want);
  return 0;
}
