// Job log lines as `varlo logs -f` reads them from a job's output file: any
// bytes a task wrote, JSON or not, in both colour settings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A zone with daylight saving time reaches more of the time conversion.
  setenv("TZ", "Europe/Berlin", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::string plain = varlo::platform::FormatConsoleLine(line, false);
  const std::string colored = varlo::platform::FormatConsoleLine(line, true);
  // Colour only adds sequences; a line shown at all is shown in both forms.
  if (plain.empty() != colored.empty()) {
    std::fprintf(stderr, "plain %zu bytes, coloured %zu bytes\n", plain.size(), colored.size());
    std::abort();
  }
  std::string appended = "x";
  if (!varlo::platform::AppendConsoleLine(line, false, &appended) && appended != "x") {
    std::fprintf(stderr, "a rejected line changed the output\n");
    std::abort();
  }
  return 0;
}
