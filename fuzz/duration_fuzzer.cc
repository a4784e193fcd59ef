// Go duration texts: from Beginfile walltimes and batch-system clock pieces.
// Whatever parses must print back to a text that parses to the same value,
// and every int64 must survive the trip from GoDurationString back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/duration.h"

namespace {

void CheckRoundTrip(int64_t ns) {
  const std::string text = varlo::platform::GoDurationString(ns);
  auto back = varlo::platform::ParseGoDuration(text);
  if (!back || *back != ns) {
    std::fprintf(stderr, "%lld printed as \"%s\" reads back as %s\n", static_cast<long long>(ns),
                 text.c_str(),
                 back ? std::to_string(*back).c_str() : back.error().message().c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = varlo::platform::ParseGoDuration(text);
  if (parsed) CheckRoundTrip(*parsed);
  if (size >= sizeof(int64_t)) {
    int64_t raw;
    std::memcpy(&raw, data, sizeof raw);
    CheckRoundTrip(raw);
  }
  return 0;
}
