// Forwarding a local port to a job node, and the job lookup on another
// machine that it needs.
#ifndef VARLO_VARLO_PORT_FORWARD_H_
#define VARLO_VARLO_PORT_FORWARD_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "varlo/batchsystem.h"

namespace varlo {

// Forwards local `port` to the same port on node `node_index` of the named
// job, through ssh to `machine`. Looks the job up on `machine` first (one ssh
// connection), then holds the forward open (a second one) until ssh ends.
platform::Status PortForward(const std::string& machine, const std::string& job_name, int64_t port,
                             int64_t node_index);

// The first job named exactly `job_name` in the list that `varlo list --json`
// prints on `machine`. ssh's standard error stays on the terminal.
platform::Result<Job> findJobOnRemote(const std::string& machine, const std::string& job_name);

// The remote command text of the lookup; the echoed "varlo" marks where the
// login's own chatter (banners, profile messages) ends.
inline constexpr char kRemoteListCommand[] = "$SHELL -l -c 'echo varlo; varlo list --json'";

// Reads the lookup's collected output: everything after the first "varlo" is
// the job list. Without the marker, writes the diagnostic line "data: [OUTPUT]"
// and fails with "wrong output length: 1".
platform::Result<std::vector<Job>> parseRemoteJobList(std::string_view output);

}  // namespace varlo

#endif  // VARLO_VARLO_PORT_FORWARD_H_
