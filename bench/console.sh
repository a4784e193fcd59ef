#!/usr/bin/env bash
# The console form of `varlo logs -f`: 1,000,000 job log lines as nest writes
# them, printed by console_bench (FormatConsoleLine, output collected) and by
# `console_bench --write` (writeLine, one write per line, as the follow loop
# prints), against `jq -c .` over the same file, alternately, in the same run.
# Output goes to /dev/null. Prints the median wall times and the ratios to jq.
#
# usage: bench/console.sh [BUILD_DIR] [LINES] [ROUNDS]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
lines=${2:-1000000}
rounds=${3:-5}
bench=$build/console_bench
[[ -x $bench ]] || { echo "build the target first: ninja -C $build console_bench" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is needed" >&2; exit 1; }

tmp=$(mktemp -d /tmp/varlo-bench-console.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
log=$tmp/job.out
# Mostly task output on stdout, some on stderr, and every 50th line an error
# event with fields, one of them needing quotes.
awk -v n="$lines" 'BEGIN {
  for (i = 0; i < n; i++) {
    s = i % 60; m = int(i / 60) % 60
    t = sprintf("2024-01-25T21:%02d:%02d+01:00", m, s)
    if (i % 50 == 49)
      printf "{\"level\":\"error\",\"time\":\"%s\",\"error\":\"exit status 1\",\"task\":%d,\"path\":\"/scratch/run %d/out\",\"message\":\"task failed\"}\n", t, i % 4, i
    else if (i % 10 == 9)
      printf "{\"level\":\"info\",\"stream\":\"stderr\",\"time\":\"%s\",\"message\":\"warning: step %d slow\"}\n", t, i
    else
      printf "{\"level\":\"info\",\"stream\":\"stdout\",\"time\":\"%s\",\"message\":\"task %d/4 step %d loss=0.%06d\"}\n", t, i % 4, i, i
  }
}' >"$log"

# Each side must print one line per input line.
for cmd in "$bench $log" "$bench --write $log" "jq -c . $log"; do
  got=$($cmd | wc -l)
  [[ $got == "$lines" ]] || { echo "$cmd printed $got lines, not $lines" >&2; exit 1; }
done

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
: >"$tmp/fmt.times"
: >"$tmp/write.times"
: >"$tmp/jq.times"
for ((i = 0; i < rounds; i++)); do
  t0=$(now)
  "$bench" "$log" >/dev/null
  t1=$(now)
  "$bench" --write "$log" >/dev/null
  t2=$(now)
  jq -c . "$log" >/dev/null
  t3=$(now)
  echo "$t1 - $t0" | bc >>"$tmp/fmt.times"
  echo "$t2 - $t1" | bc >>"$tmp/write.times"
  echo "$t3 - $t2" | bc >>"$tmp/jq.times"
done
fmt_s=$(median <"$tmp/fmt.times")
write_s=$(median <"$tmp/write.times")
jq_s=$(median <"$tmp/jq.times")
printf 'input: %d lines, %d bytes\n' "$lines" "$(stat -c %s "$log")"
printf 'median of %d runs: FormatConsoleLine %.3f s, writeLine %.3f s, jq -c . %.3f s\n' \
  "$rounds" "$fmt_s" "$write_s" "$jq_s"
printf 'ratio to jq: FormatConsoleLine %.2f, writeLine %.2f\n' \
  "$(echo "$fmt_s / $jq_s" | bc -l)" "$(echo "$write_s / $jq_s" | bc -l)"
