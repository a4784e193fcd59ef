// Terminal control for the interactive shell client: raw mode and window
// size of the terminal on a descriptor.
#ifndef VARLO_PLATFORM_TERM_H_
#define VARLO_PLATFORM_TERM_H_

#include <termios.h>

#include <cstdint>

#include "platform/error.h"

namespace varlo::platform {

// A terminal's mode as it was before MakeRaw changed it.
struct TermState {
  struct termios mode;
};

// Puts the terminal on fd into raw mode (no echo, no line editing, no signal
// keys, no output processing) and returns its previous mode. Fails with the
// system's text, such as "inappropriate ioctl for device" for a file.
Result<TermState> MakeRaw(int fd);

// Puts back a mode that MakeRaw returned.
Status RestoreTerminal(int fd, const TermState& state);

struct TermSize {
  uint16_t columns = 0;
  uint16_t rows = 0;
};

// The window size of the terminal on fd.
Result<TermSize> GetTermSize(int fd);

}  // namespace varlo::platform

#endif  // VARLO_PLATFORM_TERM_H_
