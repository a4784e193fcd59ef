// The task numbers inside a running job, from Slurm's task environment.
#include <fmt/format.h>

#include <cstdlib>

#include "batchsystem/slurm/internal.h"
#include "batchsystem/slurm/slurm.h"

namespace varlo::slurm {

using platform::FailWrap;
using platform::Result;

namespace {

// An unset variable reads as "", which is not a number either.
Result<int64_t> EnvInt(const char* name) {
  const char* value = std::getenv(name);
  auto n = parseDecimal(value ? value : "");
  if (!n) return FailWrap(fmt::format("read {}", name), n.error());
  return n;
}

}  // namespace

Result<int64_t> getTaskID() {
  auto node = EnvInt("SLURM_NODEID");
  if (!node) return node;
  auto per_node = EnvInt("SLURM_NTASKS_PER_NODE");
  if (!per_node) return per_node;
  auto local = EnvInt("SLURM_LOCALID");
  if (!local) return local;
  // Wraps instead of being undefined for absurd values.
  return static_cast<int64_t>(static_cast<uint64_t>(*local) +
                              static_cast<uint64_t>(*node) * static_cast<uint64_t>(*per_node));
}

Result<int64_t> getTotalTaskNumber() { return EnvInt("SLURM_NTASKS"); }

nest::Variables Slurm::NestVariables() {
  nest::Variables v;
  v.TaskID = getTaskID().value_or(0);
  v.TotalTaskNumber = getTotalTaskNumber().value_or(0);
  return v;
}

}  // namespace varlo::slurm
