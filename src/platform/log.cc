/*
 * Builds and writes structured JSON log lines and plain diagnostic lines. Format emits members in
 * a fixed order (level, context fields, event fields, time, message) using the log escaping
 * flavour, and Log passes the whole line to WriteAll as one string. A function-local static holds
 * the process-wide logger, which writes to descriptor 1 until SetGlobalLogger replaces it.
 */
#include "platform/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/json.h"

namespace varlo::platform {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kTrace: return "trace";
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarn: return "warn";
    case Level::kError: return "error";
    case Level::kFatal: return "fatal";
    case Level::kPanic: return "panic";
  }
  // Reached only for a value outside the enumerators, which then logs as info.
  return "info";
}

Logger Logger::With(std::string key, std::string value) const {
  // Copies the whole logger, so the receiver keeps its own context and the new logger inherits fd_
  // and every earlier field.
  Logger l = *this;
  l.context_.push_back({std::move(key), std::move(value)});
  return l;
}

std::string Logger::Format(Level level, std::string_view message,
                           std::initializer_list<LogField> fields, std::time_t now) const {
  std::string line = "{\"level\":\"";
  line += LevelName(level);
  line += '"';
  auto add = [&line](std::string_view key, std::string_view value) {
    line += ',';
    AppendJsonStringLog(line, key);
    line += ':';
    AppendJsonStringLog(line, value);
  };
  for (const auto& f : context_) add(f.key, f.value);
  for (const auto& f : fields) add(f.key, f.value);
  add("time", Rfc3339Local(now));
  if (!message.empty()) add("message", message);
  line += "}\n";
  return line;
}

void Logger::Log(Level level, std::string_view message,
                 std::initializer_list<LogField> fields) const {
  WriteAll(fd_, Format(level, message, fields, std::time(nullptr)));
}

void Logger::Error(const platform::Error& err, std::string_view message) const {
  Log(Level::kError, message, {{"error", err.message()}});
}

void Logger::ErrorOrInfo(const platform::Error* err, std::string_view message) const {
  if (err != nullptr) {
    Error(*err, message);
  } else {
    Log(Level::kInfo, message);
  }
}

void Logger::Fatal(const platform::Error& err, std::string_view message) const {
  Log(Level::kFatal, message, {{"error", err.message()}});
  // _exit skips atexit handlers and static destructors, and the fatal line has already gone out
  // through write(2), so nothing buffered is lost.
  _exit(1);
}

namespace {
Logger& GlobalSlot() {
  static Logger logger(1);
  return logger;
}
}  // namespace

const Logger& GlobalLogger() { return GlobalSlot(); }
// Move-assigns into the same static object, so references taken from GlobalLogger earlier now see
// the new logger.
void SetGlobalLogger(Logger logger) { GlobalSlot() = std::move(logger); }

std::string Rfc3339Local(std::time_t t) {
  std::tm tm;
  localtime_r(&t, &tm);
  std::string zone;
  // tm_gmtoff is seconds east of UTC. For -12600 the sign is '-', 12600/3600 is 3 and
  // (12600%3600)/60 is 30, giving -03:30. Leftover seconds of an offset are dropped.
  long off = tm.tm_gmtoff;
  if (off == 0) {
    zone = "Z";
  } else {
    char sign = off < 0 ? '-' : '+';
    off = std::labs(off);
    zone = fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, zone);
}

std::string FormatDiag(std::string_view message, std::time_t now) {
  std::tm tm;
  localtime_r(&now, &tm);
  std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  line += message;
  // An empty message still ends the line, and a message already ending in a newline gets no second
  // one.
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

void Diag(std::string_view message) { WriteAll(2, FormatDiag(message, std::time(nullptr))); }

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failed log write
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace varlo::platform
