#include "varlo/logs.h"

namespace varlo {

platform::Status Logs(BatchSystem&, const std::string&, const std::string&) {
  return platform::Fail("not implemented");
}

platform::Status Logtail(BatchSystem&, const std::string&, const std::string&, int64_t) {
  return platform::Fail("not implemented");
}

}  // namespace varlo
