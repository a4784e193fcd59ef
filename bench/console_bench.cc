// Prints every line of a file of job log lines in the form `varlo logs -f`
// shows them, to standard output (see bench/console.sh).
//
//   console_bench FILE            format each line with FormatConsoleLine,
//                                 collected and written in 64 KiB pieces
//   console_bench --write FILE    print each line with writeLine, as the
//                                 follow loop does: one write(2) per line
//
// Colour is on, as on a terminal without NO_COLOR.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/console.h"
#include "platform/file.h"
#include "varlo/logs.h"

int main(int argc, char** argv) {
  bool per_line = argc == 3 && std::strcmp(argv[1], "--write") == 0;
  if (argc != (per_line ? 3 : 2)) {
    std::fprintf(stderr, "usage: console_bench [--write] FILE\n");
    return 2;
  }
  std::ifstream in(argv[argc - 1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "console_bench: cannot open %s\n", argv[argc - 1]);
    return 1;
  }
  std::string line, out;
  while (std::getline(in, line)) {
    if (per_line) {
      auto st = varlo::writeLine(line, true);
      if (!st) {
        std::fprintf(stderr, "console_bench: %s\n", st.error().message().c_str());
        return 1;
      }
      continue;
    }
    out += varlo::platform::FormatConsoleLine(line, true);
    if (out.size() >= 64 * 1024) {
      if (!varlo::platform::WriteAllTo(STDOUT_FILENO, out, "/dev/stdout")) return 1;
      out.clear();
    }
  }
  if (!varlo::platform::WriteAllTo(STDOUT_FILENO, out, "/dev/stdout")) return 1;
  return 0;
}
