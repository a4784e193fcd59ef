#include "varlo/port_forward.h"

namespace varlo {

platform::Status PortForward(const std::string&, const std::string&, int64_t, int64_t) {
  return platform::Fail("not implemented");
}

}  // namespace varlo
