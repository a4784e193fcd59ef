#include "varlo/shell.h"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "nest/shell.h"
#include "platform/term.h"

namespace varlo {

using platform::Fail;
using platform::FailWrap;
using platform::Status;

platform::Result<std::vector<std::string>> kiHandler(const std::string& name,
                                                     const std::string& instruction,
                                                     const std::vector<std::string>& questions,
                                                     const std::vector<bool>& echos,
                                                     ssh_key server_key) {
  return nest::kiClientHandler(name, instruction, questions, echos, server_key);
}

namespace {

bool WriteFd(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Hands everything the library holds for the channel to our stdout/stderr.
// False once the remote side has nothing more to send.
bool DrainChannel(ssh_channel channel) {
  char buf[65536];
  for (int is_stderr = 0; is_stderr < 2; ++is_stderr) {
    for (;;) {
      int n = ssh_channel_read_nonblocking(channel, buf, sizeof buf, is_stderr);
      if (n == SSH_ERROR) return false;  // the connection is gone
      if (n <= 0) break;
      WriteFd(is_stderr ? 2 : 1, buf, static_cast<size_t>(n));
    }
  }
  return ssh_channel_is_open(channel) && !ssh_channel_is_eof(channel);
}

// Copies standard input to the channel and the channel's output to standard
// output and error until the remote side ends. Standard input is read here
// rather than through a library connector, which spins once input ends.
void Join(ssh_session session, ssh_channel channel) {
  bool input_open = true;
  char buf[65536];
  while (DrainChannel(channel)) {
    struct pollfd fds[2] = {{ssh_get_fd(session), POLLIN, 0}, {0, POLLIN, 0}};
    const nfds_t count = input_open ? 2 : 1;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (input_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        if (ssh_channel_write(channel, buf, static_cast<uint32_t>(n)) == SSH_ERROR) return;
      } else {
        input_open = false;
        ssh_channel_send_eof(channel);
      }
    }
  }
}

}  // namespace

Status Shell(const std::string& hostname) {
  auto dialed = nest::DialShellServer(hostname, nest::UserPort());
  if (!dialed) return FailWrap("dial ssh", dialed.error());
  nest::ClientSession session = std::move(*dialed);

  ssh_channel channel = ssh_channel_new(session.get());
  if (channel == nullptr || ssh_channel_open_session(channel) != SSH_OK) {
    std::string cause = ssh_get_error(session.get());
    if (channel != nullptr) ssh_channel_free(channel);
    return FailWrap("create session", platform::Error(cause));
  }
  // Closed before the connection, on every way out.
  std::unique_ptr<struct ssh_channel_struct, void (*)(ssh_channel)> channel_guard(
      channel, [](ssh_channel c) {
        ssh_channel_close(c);
        ssh_channel_free(c);
      });

  auto saved = platform::MakeRaw(0);
  if (!saved) return Fail("terminal make raw: " + saved.error().message());
  // Restored first, before the channel and the connection close.
  struct Restore {
    platform::TermState state;
    ~Restore() { (void)platform::RestoreTerminal(0, state); }
  } restore{*saved};

  auto size = platform::GetTermSize(0);
  if (!size) return Fail("terminal get size: " + size.error().message());

  const char* term_env = std::getenv("TERM");
  const std::string term = term_env != nullptr && *term_env != '\0' ? term_env : "xterm-256color";
#if LIBSSH_VERSION_INT >= SSH_VERSION_INT(0, 11, 0)
  // ECHO on; input and output speed 14400 (SSH terminal-mode opcodes).
  const unsigned char modes[] = {53, 0, 0, 0, 1, 128, 0, 0, 0x38, 0x40, 129, 0, 0, 0x38, 0x40, 0};
  int rc = ssh_channel_request_pty_size_modes(channel, term.c_str(), size->columns, size->rows,
                                              modes, sizeof modes);
#else
  // This libssh cannot send terminal modes; the server's defaults apply.
  int rc = ssh_channel_request_pty_size(channel, term.c_str(), size->columns, size->rows);
#endif
  if (rc != SSH_OK) return Fail(fmt::format("session xterm: {}", ssh_get_error(session.get())));

  if (ssh_channel_request_exec(channel, "") != SSH_OK) {
    return FailWrap("start session", platform::Error(ssh_get_error(session.get())));
  }
  Join(session.get(), channel);
  const int status = ssh_channel_get_exit_status(channel);
  if (status == 0) return {};
  if (status < 0) return Fail("wait: remote command exited without exit status or exit signal");
  return Fail(fmt::format("Process exited with status {}", status));
}

}  // namespace varlo
