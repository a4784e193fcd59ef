// Running varlo on another machine.
#ifndef VARLO_VARLO_ON_H_
#define VARLO_VARLO_ON_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "varlo/batchsystem.h"

namespace varlo {

// Runs varlo with `args` on `machine` through ssh.
platform::Status On(const std::string& machine, const std::vector<std::string>& args);

}  // namespace varlo

#endif  // VARLO_VARLO_ON_H_
