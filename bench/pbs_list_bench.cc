// Lists the jobs of the PBS driver once and prints how many there are. With a
// fake qstat first on PATH that prints a recorded document, this measures the
// driver's whole listing: running qstat, decoding and converting (see
// bench/pbs_list.sh).
#include <cstdio>

#include "batchsystem/pbs/pbs.h"

int main() {
  auto jobs = varlo::pbs::PBS().ListJobs(true);
  if (!jobs) {
    std::fprintf(stderr, "pbs_list_bench: %s\n", jobs.error().message().c_str());
    return 1;
  }
  std::printf("%zu\n", jobs->size());
  return 0;
}
