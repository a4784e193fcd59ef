// The job shell client: an interactive shell on a node of a running job,
// through the job shell server that the job's task launcher keeps there.
#ifndef VARLO_VARLO_SHELL_H_
#define VARLO_VARLO_SHELL_H_

#include <libssh/libssh.h>

#include <string>
#include <vector>

#include "platform/error.h"

namespace varlo {

// Connects to the job shell server on hostname at the user port, logs in,
// and joins the local terminal (in raw mode until the end) to the remote
// shell until it ends. Errors: "dial ssh: %w", "create session: %w",
// "terminal make raw: %s", "terminal get size: %s", "session xterm: %s",
// "start session: %w", or the remote end's status unwrapped.
platform::Status Shell(const std::string& hostname);

// The client's answer to the server's login question: the same rules as the
// server's own presence probe (nest::kiClientHandler).
platform::Result<std::vector<std::string>> kiHandler(const std::string& name,
                                                     const std::string& instruction,
                                                     const std::vector<std::string>& questions,
                                                     const std::vector<bool>& echos,
                                                     ssh_key server_key);

}  // namespace varlo

#endif  // VARLO_VARLO_SHELL_H_
