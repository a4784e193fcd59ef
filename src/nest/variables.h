// The values a task of a running job fills into its command line.
#ifndef VARLO_NEST_VARIABLES_H_
#define VARLO_NEST_VARIABLES_H_

#include <cstdint>
#include <string>

namespace varlo::nest {

struct Variables {
  std::string ConfigFilename;
  int64_t TaskID = 0;          // this task's number within the job, from 0
  int64_t TotalTaskNumber = 0;  // number of tasks of the job
};

}  // namespace varlo::nest

#endif  // VARLO_NEST_VARIABLES_H_
