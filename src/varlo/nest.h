// The task launcher.
#ifndef VARLO_VARLO_NEST_H_
#define VARLO_VARLO_NEST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "varlo/batchsystem.h"

namespace varlo {

// Runs inside every task of a job: keeps the node's shell server and
// metrics exporter going and runs cmdline, logging its output as job log
// lines. cmdline is never empty.
platform::Status Nest(BatchSystem& driver, const std::vector<std::string>& cmdline,
                      bool no_command);

}  // namespace varlo

#endif  // VARLO_VARLO_NEST_H_
