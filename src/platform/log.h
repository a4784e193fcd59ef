// The program's two loggers.
//
// The structured logger writes one compact JSON object per event:
//   {"level":L,<context fields>,<event fields>,"time":T,"message":M}\n
// with "message" left out when empty and T the local time in RFC 3339 with
// whole seconds. Each line goes out in a single write(2), so lines written
// from several threads never mix.
//
// The diagnostic logger writes "YYYY/MM/DD HH:MM:SS message\n" to stderr.
#ifndef VARLO_PLATFORM_LOG_H_
#define VARLO_PLATFORM_LOG_H_

#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace varlo::platform {

enum class Level { kTrace, kDebug, kInfo, kWarn, kError, kFatal, kPanic };

std::string_view LevelName(Level level);

struct LogField {
  std::string key;
  std::string value;
};

class Logger {
 public:
  explicit Logger(int fd = 1) : fd_(fd) {}

  // The descriptor every line goes to.
  int fd() const { return fd_; }

  // A logger that adds key=value to every line, after "level".
  Logger With(std::string key, std::string value) const;

  // The line for an event at time `now`, with its trailing newline.
  std::string Format(Level level, std::string_view message,
                     std::initializer_list<LogField> fields, std::time_t now) const;

  void Log(Level level, std::string_view message,
           std::initializer_list<LogField> fields = {}) const;
  void Info(std::string_view message) const { Log(Level::kInfo, message); }
  // Level "error" with an "error" member.
  void Error(const platform::Error& err, std::string_view message) const;
  // Level "error" with "error" when err is set, else level "info".
  void ErrorOrInfo(const platform::Error* err, std::string_view message) const;
  // Writes a "fatal" line and ends the process with status 1.
  [[noreturn]] void Fatal(const platform::Error& err, std::string_view message) const;

 private:
  int fd_;
  std::vector<LogField> context_;
};

// The process-wide logger; main installs it before anything else runs.
const Logger& GlobalLogger();
void SetGlobalLogger(Logger logger);

// Local time as 2024-01-25T21:50:01+01:00 (or ...Z at UTC).
std::string Rfc3339Local(std::time_t t);

// The plain diagnostic line for `message` at `now`, newline-terminated.
std::string FormatDiag(std::string_view message, std::time_t now);
// Writes FormatDiag(message, now) to standard error.
void Diag(std::string_view message);

// Writes all of `data` to fd in as few write(2) calls as the kernel allows.
void WriteAll(int fd, std::string_view data);

}  // namespace varlo::platform

#endif  // VARLO_PLATFORM_LOG_H_
