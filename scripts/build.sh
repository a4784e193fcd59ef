#!/usr/bin/env bash
# Configures and builds varlo with warnings as errors:
#   build/       Release: the varlo binary, varlo_test and everything else
#   build-asan/  RelWithDebInfo with AddressSanitizer and UBSan: varlo_test only
#
# Usage: scripts/build.sh [--no-asan | --program-only]
#   --no-asan       build only build/
#   --program-only  build only the varlo program in build/ (enough to install
#                   and run it; the tests and benchmarks are left unbuilt)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

asan=yes
targets=()
for arg in "$@"; do
  case $arg in
    --no-asan) asan="" ;;
    --program-only) asan="" targets=(varlo) ;;
    -h | --help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "build.sh: unknown argument: $arg" >&2; exit 2 ;;
  esac
done

# Debian's default c++ is g++; name it so a clang found first does not change
# the toolchain of a fresh build tree.
export CXX=${CXX:-g++}
jobs=$(nproc)

say() { printf 'build.sh: %s\n' "$*"; }

say "configuring build/ (Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLO_WERROR=ON >/dev/null
say "building build/ ${targets[*]:-(everything)}"
ninja -C build -j"$jobs" "${targets[@]}"

if [[ -n $asan ]]; then
  say "configuring build-asan/ (RelWithDebInfo, AddressSanitizer and UBSan)"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARLO_SANITIZE=ON \
    -DVARLO_WERROR=ON >/dev/null
  say "building build-asan/varlo_test"
  ninja -C build-asan -j"$jobs" varlo_test
fi
say "done"
