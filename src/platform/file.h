// Whole-file reading with errors that name the path and the operation, as
// users know them from other tools: "open x: no such file or directory".
#ifndef VARLO_PLATFORM_FILE_H_
#define VARLO_PLATFORM_FILE_H_

#include <string>
#include <string_view>

#include "platform/error.h"

namespace varlo::platform {

Result<std::string> ReadFile(const std::string& path);

// Like ReadFile, but fails (ELOOP) when the path itself is a symbolic link.
Result<std::string> ReadFileNoFollow(const std::string& path);

// Writes all of data to fd; on failure "write NAME: <reason>".
Status WriteAllTo(int fd, std::string_view data, std::string_view name);

// strerror(errnum) with the first letter in lower case ("no such file or directory").
std::string ErrnoText(int errnum);

}  // namespace varlo::platform

#endif  // VARLO_PLATFORM_FILE_H_
