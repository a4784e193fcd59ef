/*
 * Thin wrappers over POSIX open, read and write that return Result or Status values. Their
 * messages name the operation, the path and the strerror text with a lower-case first letter.
 * Reads loop until end of file and retry on EINTR; writes loop until every byte is written.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace varlo::platform {

std::string ErrnoText(int errnum) {
  std::string s = strerror(errnum);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

namespace {

// Reads in 64 KiB chunks appended to one string, and a read of zero bytes marks the end. `flags`
// is OR-ed into the open flags.
Result<std::string> ReadFileWithFlags(const std::string& path, int flags) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return Fail("open " + path + ": " + ErrnoText(errno));
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close() may overwrite it.
      int e = errno;
      close(fd);
      return Fail("read " + path + ": " + ErrnoText(e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) { return ReadFileWithFlags(path, 0); }

Result<std::string> ReadFileNoFollow(const std::string& path) {
  return ReadFileWithFlags(path, O_NOFOLLOW);
}

Status WriteAllTo(int fd, std::string_view data, std::string_view name) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("write " + std::string(name) + ": " + ErrnoText(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace varlo::platform
