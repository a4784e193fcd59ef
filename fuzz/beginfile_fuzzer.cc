// Beginfiles: TOML written by users.
#include <cstdint>
#include <string_view>

#include "begin/beginfile.h"

// Only decoding must not crash; the result, error or not, is dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto b = varlo::begin::DecodeBeginfile(text, "fuzz.toml");
  (void)b;
  return 0;
}
