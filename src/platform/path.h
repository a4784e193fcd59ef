// Lexical path operations on slash-separated paths (nothing is looked up on
// disk), with the results users of Go and POSIX tools expect.
#ifndef VARLO_PLATFORM_PATH_H_
#define VARLO_PLATFORM_PATH_H_

#include <string>
#include <string_view>

namespace varlo::platform {

// Shortest equivalent path: repeated "/" collapsed, "." dropped, ".." resolved
// against the element before it where there is one; "" becomes ".".
std::string CleanPath(std::string_view path);

// dir and name joined with "/" and cleaned; an empty dir gives name cleaned.
std::string JoinPath(std::string_view dir, std::string_view name);

// Last element after trailing "/" are removed; "" gives ".", all-"/" gives "/".
std::string BaseName(std::string_view path);

// From the last "." of path to its end, when no "/" follows it; else "".
std::string Extension(std::string_view path);

}  // namespace varlo::platform

#endif  // VARLO_PLATFORM_PATH_H_
