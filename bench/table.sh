#!/usr/bin/env bash
# The job table of `varlo list`: showTable of N jobs (default 10,000), with
# and without --full, against writing the same cells joined by tabs, in the
# same process and interleaved (bench/table_bench.cc). Output goes to
# /dev/null; the medians per render and their ratio are printed.
#
# usage: bench/table.sh [BUILD_DIR] [N] [ROUNDS]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
bench=$build/table_bench
[[ -x $bench ]] || { echo "build the target first: ninja -C $build table_bench" >&2; exit 1; }
"$bench" "${2:-10000}" "${3:-9}" >/dev/null
