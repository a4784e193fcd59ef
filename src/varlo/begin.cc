#include "varlo/begin.h"

namespace varlo {

platform::Status Begin(BatchSystem&, const std::string&, const std::string&, bool) {
  return platform::Fail("not implemented");
}

}  // namespace varlo
