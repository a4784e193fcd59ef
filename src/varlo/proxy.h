// The HTTP service proxy and its monitoring targets.
#ifndef VARLO_VARLO_PROXY_H_
#define VARLO_VARLO_PROXY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "varlo/batchsystem.h"

namespace varlo {

// Serves the monitoring proxy on addr until the process ends; ends the
// process itself when addr cannot be used.
[[noreturn]] void Proxy(BatchSystem& driver, const std::string& addr);

}  // namespace varlo

#endif  // VARLO_VARLO_PROXY_H_
