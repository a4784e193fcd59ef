// Forwarding a local port to a job node.
#ifndef VARLO_VARLO_PORT_FORWARD_H_
#define VARLO_VARLO_PORT_FORWARD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "varlo/batchsystem.h"

namespace varlo {

// Forwards local `port` to the same port on node `node_index` of the named
// job, through ssh to `machine`.
platform::Status PortForward(const std::string& machine, const std::string& job_name,
                             int64_t port, int64_t node_index);

}  // namespace varlo

#endif  // VARLO_VARLO_PORT_FORWARD_H_
