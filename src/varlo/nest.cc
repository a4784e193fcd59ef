#include "varlo/nest.h"

#include <unistd.h>

#include <memory>
#include <thread>

#include "nest/nest.h"
#include "nest/node_head.h"

namespace varlo {

platform::Status Nest(BatchSystem& driver, const std::vector<std::string>& cmdline,
                      bool no_command) {
  const nest::Variables vars = driver.NestVariables();
  // The background tasks outlive this call only as long as the process does:
  // they end with it when the task command has ended.
  auto node_head = std::make_shared<nest::NodeHead>();
  std::thread([node_head] { nest::ShellServerTask(*node_head); }).detach();
  std::thread([node_head] { nest::NodeExporterTask(*node_head); }).detach();

  if (no_command) {
    for (;;) pause();
  }
  auto process = nest::RunCommand(cmdline, vars);
  if (!process) return platform::FailWrap("running command", process.error());
  auto status = (*process)->Wait();
  if (!status) return platform::FailWrap("waiting on the process", status.error());
  return {};
}

}  // namespace varlo
