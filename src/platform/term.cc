#include "platform/term.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"

namespace varlo::platform {

Result<TermState> MakeRaw(int fd) {
  TermState old;
  if (tcgetattr(fd, &old.mode) != 0) return Fail(ErrnoText(errno));
  struct termios raw = old.mode;
  // The same bits as cfmakeraw, spelled out so the choice is visible: the
  // remote side does all echoing, editing and signal handling.
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return Fail(ErrnoText(errno));
  return old;
}

Status RestoreTerminal(int fd, const TermState& state) {
  if (tcsetattr(fd, TCSANOW, &state.mode) != 0) return Fail(ErrnoText(errno));
  return {};
}

Result<TermSize> GetTermSize(int fd) {
  struct winsize ws {};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return Fail(ErrnoText(errno));
  return TermSize{ws.ws_col, ws.ws_row};
}

}  // namespace varlo::platform
