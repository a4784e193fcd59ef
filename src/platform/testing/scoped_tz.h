// Sets TZ for the lifetime of the value, for tests of local-time behaviour.
#ifndef VARLO_PLATFORM_TESTING_SCOPED_TZ_H_
#define VARLO_PLATFORM_TESTING_SCOPED_TZ_H_

#include <stdlib.h>
#include <time.h>

#include <string>

namespace varlo::platform::testing {

class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    had_ ? setenv("TZ", old_.c_str(), 1) : unsetenv("TZ");
    tzset();
  }
  ScopedTZ(const ScopedTZ&) = delete;
  ScopedTZ& operator=(const ScopedTZ&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace varlo::platform::testing

#endif  // VARLO_PLATFORM_TESTING_SCOPED_TZ_H_
