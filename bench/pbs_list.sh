#!/usr/bin/env bash
# Benchmark of the PBS listing: a 10,000-job qstat document, listed by the
# driver (pbs_list_bench, with a fake qstat that prints the file) and counted
# by `jq -c '.Jobs | length'` on the same file, alternately, in the same run.
# Prints the median wall times, their ratio and the peak resident memory.
#
# usage: bench/pbs_list.sh [BUILD_DIR] [JOBS] [RUNS]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
jobs=${2:-10000}
runs=${3:-7}
bench=$build/pbs_list_bench
[[ -x $bench ]] || { echo "build the target pbs_list_bench first: ninja -C $build pbs_list_bench" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is needed" >&2; exit 1; }

tmp=$(mktemp -d /tmp/varlo-bench-pbs.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
doc=$tmp/qstat.json
fixtures=tests/fixtures/pbs
python3 bench/make_pbs_document.py "$jobs" "$fixtures/running-and-queued.json" \
  "$fixtures/with-finished-x.json" "$fixtures/tricky-strings.json" \
  "$fixtures/cjson-master-running-and-queued.json" >"$doc"
mkdir "$tmp/bin"
printf '#!/bin/sh\nexec cat %q\n' "$doc" >"$tmp/bin/qstat"
chmod +x "$tmp/bin/qstat"

# Both must see the same number of jobs, or the comparison means nothing.
want=$(jq -c '.Jobs | length' "$doc")
got=$(PATH=$tmp/bin:$PATH "$bench")
[[ $want == "$got" ]] || { echo "jq counts $want jobs, the driver $got" >&2; exit 1; }

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
: >"$tmp/varlo.times"
: >"$tmp/jq.times"
for ((i = 0; i < runs; i++)); do
  t0=$(now)
  PATH=$tmp/bin:$PATH "$bench" >/dev/null
  t1=$(now)
  jq -c '.Jobs | length' "$doc" >/dev/null
  t2=$(now)
  echo "$t1 - $t0" | bc >>"$tmp/varlo.times"
  echo "$t2 - $t1" | bc >>"$tmp/jq.times"
done
varlo_s=$(median <"$tmp/varlo.times")
jq_s=$(median <"$tmp/jq.times")

rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
varlo_kb=$(PATH=$tmp/bin:$PATH rss "$bench")
jq_kb=$(rss jq -c '.Jobs | length' "$doc")

printf 'document: %d jobs, %d bytes\n' "$got" "$(stat -c %s "$doc")"
printf 'median of %d runs: driver %.3f s, jq %.3f s, ratio driver/jq %.2f\n' \
  "$runs" "$varlo_s" "$jq_s" "$(echo "$varlo_s / $jq_s" | bc -l)"
printf 'peak RSS: driver %d KB (%.1f MB), jq %d KB (%.1f MB)\n' \
  "$varlo_kb" "$(echo "$varlo_kb / 1024" | bc -l)" "$jq_kb" "$(echo "$jq_kb / 1024" | bc -l)"
