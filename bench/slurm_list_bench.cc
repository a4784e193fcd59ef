// Lists jobs through the Slurm driver and prints how many there were: the
// driver's whole read path (squeue, line reading, cutting, conversion)
// without the listing workflow's output on top. bench/squeue_list.sh runs it
// against a fake squeue.
#include <cstdio>
#include <cstring>

#include "batchsystem/slurm/slurm.h"

int main(int argc, char** argv) {
  const bool all = argc > 1 && std::strcmp(argv[1], "--all") == 0;
  auto jobs = varlo::slurm::Slurm().ListJobs(all);
  if (!jobs) {
    std::fprintf(stderr, "slurm_list_bench: %s\n", jobs.error().message().c_str());
    return 1;
  }
  std::printf("%zu\n", jobs->size());
  return 0;
}
