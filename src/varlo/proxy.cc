#include "varlo/proxy.h"

#include "platform/log.h"

namespace varlo {

void Proxy(BatchSystem&, const std::string&) {
  platform::GlobalLogger().Fatal(platform::Error("not implemented"), "starting proxy server");
}

}  // namespace varlo
