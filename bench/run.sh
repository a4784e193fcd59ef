#!/usr/bin/env bash
# Runs every benchmark and records their figures in bench/README.md, in the
# section "Latest run" (replaced on each run; the sections above it explain
# what each benchmark measures and keep earlier figures).
#
#   bench/run.sh [BUILD_DIR]
#
# Every figure is a ratio against a baseline measured in the same run, so the
# machine's speed and load cancel out as far as they can.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
ninja -C "$build" varlo slurm_list_bench squeue_gen pbs_list_bench table_bench console_bench \
  >/dev/null || { echo "build failed" >&2; exit 1; }

out=$(mktemp /tmp/varlo-bench-run.XXXXXX)
trap 'rm -f "$out"' EXIT
run() {
  local title=$1
  shift
  printf '### %s\n\n`%s`\n\n```\n' "$title" "$*" >>"$out"
  echo "bench/run.sh: $title" >&2
  if "$@" >>"$out" 2>&1; then status=ok; else status="failed ($?)"; fi
  printf '```\n%s\n\n' "${status/ok/}" >>"$out"
}
run "Slurm listing (10,000 full-width jobs vs cat)" bench/squeue_list.sh "$build" 1000 10000
run "PBS listing (10,000-job document vs jq)" bench/pbs_list.sh "$build"
run "Job table (10,000 rows vs tab-joined cells)" bench/table.sh "$build"
run "Console form (1,000,000 lines vs jq -c .)" bench/console.sh "$build"
run "Task output (2,000,000 lines through nest vs cat)" bench/nest_lines.sh "$build/varlo"
run "Monitoring targets (1,000 nodes vs the squeue query)" bench/targets.sh "$build"

readme=bench/README.md
marker='## Latest run'
head=$(sed "/^$marker\$/,\$d" "$readme")
{
  printf '%s\n\n%s\n\n' "$head" "$marker"
  printf '%s, %s cores (%s), load average %s at the start.\n\n' "$(date -u +%F)" "$(nproc)" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')" \
    "$(cut -d' ' -f1 /proc/loadavg)"
  cat "$out"
} >"$readme.new" && mv "$readme.new" "$readme"
echo "bench/run.sh: figures written to $readme" >&2
