#include "varlo/nest.h"

namespace varlo {

platform::Status Nest(BatchSystem&, const std::vector<std::string>&, bool) {
  return platform::Fail("not implemented");
}

}  // namespace varlo
