// The job shell server: an SSH server on the user port of every job node that
// offers one thing, an interactive bash on a pseudo-terminal. It knows no
// passwords or user keys: a login is accepted from whoever can read a fresh
// token from a file in the server's working directory that only the job's
// owner can read, which on a cluster with a shared file system means the same
// user on a login node.
#ifndef VARLO_NEST_SHELL_H_
#define VARLO_NEST_SHELL_H_

#include <libssh/libssh.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nest/node_head.h"
#include "platform/error.h"

namespace varlo::nest {

// The port when the user port cannot be computed.
inline constexpr uint64_t fallbackPort = 2222;
// Random bytes in a login token (32 characters once encoded).
inline constexpr size_t tokenLength = 24;
inline constexpr char kTokenFileName[] = ".varlo-token";
inline constexpr char kHostKeyFileName[] = ".varlo-hostkey.pub";
// Bound on connecting and on the SSH handshake of every client of the server,
// so a program that accepts connections and never answers holds nobody.
inline constexpr long kDialTimeoutSeconds = 30;

// The user port of a user id: the same on every machine where the user has
// that id. Derived from SHA-256 so that users spread over the port range.
uint64_t UserPortFor(int64_t uid);
// The user port of the real user id of this process.
uint64_t UserPort();

// A fresh login token: tokenLength secure random bytes in unpadded URL-safe
// base64. Fails (instead of ending the process) when the random source does.
platform::Result<std::string> generateToken();

struct TokenFile {
  std::string token;
  std::string path;  // absolute path of the token file
};

// Writes the host key file (host_key_line, the server's public key in
// OpenSSH one-line form with its "\n") and then the token file into the
// working directory, both mode 0600 and never through a link at their path.
// Errors: "get current working directory: %w", "writing token file: %w".
platform::Result<TokenFile> writeTokenFile(const std::string& host_key_line);

// Removes the token file at token_path and the host key file beside it.
void removeTokenFiles(const std::string& token_path);

// The answerer: the connecting side of the login exchange. Takes the first
// question as the path of a ".varlo-token" file, checks that it and the host
// key file beside it are regular files of this user and that the published
// key is server_key (the key the server presented on this connection), and
// answers with the token file's content. No question: no answers.
platform::Result<std::vector<std::string>> kiClientHandler(
    const std::string& name, const std::string& instruction,
    const std::vector<std::string>& questions, const std::vector<bool>& echos, ssh_key server_key);

// An SSH client session that ssh_disconnect/ssh_free release.
struct SessionCloser {
  void operator()(ssh_session session) const;
};
using ClientSession = std::unique_ptr<struct ssh_session_struct, SessionCloser>;

// Connects to the job shell server at host:port and logs in with the
// answerer. Connecting, the handshake and the login are each bounded by
// kDialTimeoutSeconds.
platform::Result<ClientSession> DialShellServer(const std::string& host, uint64_t port);

// True when a job shell server of this user that accepts this user's login
// listens on localhost at the user port.
bool shellIsPresent();

// Returns success at once when shellIsPresent; otherwise listens on every
// address at the user port, gives node_head and serves until serving fails.
// Errors: "shell listen: %w", "serve ssh: %w".
platform::Status RunShellServer(NodeHead& node_head);

// Sets the window size of the pseudo-terminal on fd; failures are ignored.
void setWinsize(int fd, uint32_t width, uint32_t height);

}  // namespace varlo::nest

#endif  // VARLO_NEST_SHELL_H_
