// Writes N lines of squeue output as real Slurm prints them for this
// driver's query: 13 columns of 16384 bytes, values left-aligned and padded
// with blanks, each line ended by "\n" (212993 bytes per job).
//
//   squeue_gen N
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Width of every column; a job line is 13 of these plus a newline.
constexpr size_t kWidth = 16384;

// The whole column is blanked first, so a value shorter than the previous job's leaves none of it
// behind; the value is then written left-aligned.
void Put(std::string& line, size_t column, const std::string& value) {
  line.replace(column * kWidth, kWidth, std::string(kWidth, ' '));
  line.replace(column * kWidth, value.size(), value);
}

// Loops because write(2) may take only part of the buffer; EINTR retries, and any other failure or
// a zero-byte write gives false.
bool WriteAll(const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(1, s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: squeue_gen N\n");
    return 2;
  }
  // Text without leading digits reads as 0, so no lines are written; a negative count writes none
  // either.
  const long n = std::strtol(argv[1], nullptr, 10);
  // One line is built once and reused; per job only columns 0, 1 and 6 are rewritten.
  std::string line(13 * kWidth, ' ');
  line += '\n';
  const std::vector<std::string> fixed = {"",
                                          "",
                                          "batch",
                                          "R",
                                          "0",
                                          "2024-01-25T21:50:01",
                                          "",
                                          "2",
                                          "1-02:03:04",
                                          "2-00:00:00",
                                          "/home/alice/runs/sim_run1/sim_%j.out",
                                          "/home/alice/runs/sim_run1/sim_%j.err",
                                          "/home/alice/runs/sim_run1"};
  for (size_t c = 0; c < fixed.size(); ++c) Put(line, c, fixed[c]);
  // For i = 105 the job is named sim_run105, gets ID 100105 and nodes node[5-6].
  for (long i = 0; i < n; ++i) {
    Put(line, 0, "sim_run" + std::to_string(i));
    Put(line, 1, std::to_string(100000 + i));
    Put(line, 6, "node[" + std::to_string(i % 100) + "-" + std::to_string(i % 100 + 1) + "]");
    if (!WriteAll(line)) return 1;
  }
  return 0;
}
