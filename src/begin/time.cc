/*
 * Turns a nanosecond count into the HH:MM:SS text of a job script.
 */
#include "begin/time.h"

#include <fmt/format.h>

namespace varlo::begin {

std::string FormatDuration(int64_t ns) {
  constexpr int64_t kSecond = 1'000'000'000;
  int64_t secs = ns / kSecond;
  int64_t rest = ns % kSecond;
  // The remainder carries the sign of ns, so each sign rounds on its own side.
  if (rest >= kSecond / 2) ++secs;
  if (rest <= -kSecond / 2) --secs;
  return fmt::format("{:02}:{:02}:{:02}", secs / 3600, (secs % 3600) / 60, secs % 60);
}

}  // namespace varlo::begin
