// Starting a job from a Beginfile.
#ifndef VARLO_VARLO_BEGIN_H_
#define VARLO_VARLO_BEGIN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "varlo/batchsystem.h"

namespace varlo {

// Starts a job from a Beginfile: `beginfile` is its path, `config` the
// configuration file argument (may be empty); with dry the script is printed
// instead of submitted.
// The job request for a Beginfile and a configuration file argument:
// "parse beginfile: %w" when the Beginfile cannot be read.
platform::Result<batchsystem::Job> BeginRequest(const std::string& beginfile,
                                                const std::string& config);

platform::Status Begin(BatchSystem& driver, const std::string& beginfile,
                       const std::string& config, bool dry);

}  // namespace varlo

#endif  // VARLO_VARLO_BEGIN_H_
