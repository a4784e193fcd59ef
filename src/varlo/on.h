// Running varlo on another machine.
#ifndef VARLO_VARLO_ON_H_
#define VARLO_VARLO_ON_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "varlo/batchsystem.h"

namespace varlo {

// Runs varlo with `args` on `machine` through ssh, on the user's terminal.
// Each argument arrives at the remote varlo as one word, whatever it holds.
platform::Status On(const std::string& machine, const std::vector<std::string>& args);

// The text ssh hands to the remote user's shell: "$SHELL -l -c 'varlo ARGS'".
// Two shells split it (the remote default shell, then the login shell), so
// each argument is quoted for the login shell and the whole varlo command
// again for the outer shell. Arguments made only of letters, digits and
// "@%+=:,./-_" are left bare, so plain arguments read as typed.
std::string OnCommandText(const std::vector<std::string>& args);

// `word` as one POSIX shell word: unchanged when it holds only the characters
// above and is not empty, else in single quotes, with each single quote
// written as '\''.
std::string ShellQuote(std::string_view word);

}  // namespace varlo

#endif  // VARLO_VARLO_ON_H_
