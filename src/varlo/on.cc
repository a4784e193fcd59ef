#include "varlo/on.h"

namespace varlo {

platform::Status On(const std::string&, const std::vector<std::string>&) {
  return platform::Fail("not implemented");
}

}  // namespace varlo
