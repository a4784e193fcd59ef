// Command-line flags: the input is an argument vector, split at NUL bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cli.h"

namespace {

using varlo::platform::cli::Context;
using varlo::platform::cli::Flag;

// A fixed set mixing booleans, an integer, strings and single-letter aliases, built once per
// process by the static below.
std::vector<Flag> Flags() {
  std::vector<Flag> flags;
  flags.push_back(Flag::Bool("f", "follow"));
  flags.push_back(Flag::Int("n", 5120, "number of bytes"));
  flags.push_back(std::move(Flag::Bool("latest", "latest job")).Alias("l"));
  flags.push_back(std::move(Flag::String("machine", "", "machine")).Alias("m"));
  flags.push_back(Flag::String("address", "localhost:9100", "address"));
  return flags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<Flag> flags = Flags();
  std::vector<std::string> args;
  std::string arg;
  // Each NUL ends an argument: "-f\0x" gives {"-f", "x"}, and a trailing NUL adds an empty last
  // argument.
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(arg));
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  // Empty input yields no arguments at all.
  if (size > 0) args.push_back(std::move(arg));

  Context ctx;
  bool help = false;
  auto st = varlo::platform::cli::ParseFlags(flags, args, &ctx, &help);
  // Rejected vectors are fine; only an accepted parse is checked.
  if (!st) return 0;
  // Parsing only ever stops: what is left over is the tail of the input.
  const auto& rest = ctx.Args();
  if (rest.size() > args.size()) std::abort();
  // Each leftover must equal the element at the same place from the end, so with 4 arguments and 2
  // left they must be args[2] and args[3].
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != args[args.size() - rest.size() + i]) {
      std::fprintf(stderr, "positional argument %zu is not from the tail of the input\n", i);
      std::abort();
    }
  }
  (void)ctx.Bool("f");
  (void)ctx.Int("n");
  (void)ctx.Bool("latest");
  (void)ctx.String("machine");
  (void)ctx.String("address");
  return 0;
}
