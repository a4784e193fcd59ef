// Showing a job's output.
#ifndef VARLO_VARLO_LOGS_H_
#define VARLO_VARLO_LOGS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "varlo/batchsystem.h"

namespace varlo {

// Opens the job's output ("out") or error ("err") file in $EDITOR.
platform::Status Logs(BatchSystem& driver, const std::string& job_name,
                      const std::string& output_type);

// Follows the job's output or error file, printing each job log line in
// its console form, starting n bytes before the end.
platform::Status Logtail(BatchSystem& driver, const std::string& job_name,
                         const std::string& output_type, int64_t n);

// Prints one followed line: its console form where it is a JSON object, else
// the line unchanged, then "\n", in one write to standard output.
platform::Status writeLine(std::string_view line, bool color);

}  // namespace varlo

#endif  // VARLO_VARLO_LOGS_H_
