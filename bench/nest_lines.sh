#!/usr/bin/env bash
# Task output through varlo nest: a task prints 2,000,000 lines of 64 bytes;
# the wall time of `varlo nest TASK > /dev/null` is compared with that of
# `TASK | cat > /dev/null` in the same run, so the machine's speed cancels out.
# Each is run ROUNDS times (default 3) and the median is taken.
#
#   bench/nest_lines.sh [path/to/varlo]
#
# Runs in a network namespace of its own, so the job shell server that nest
# starts takes no port of the machine's.
set -euo pipefail
if [[ -z ${VARLO_BENCH_IN_NETNS:-} ]]; then
  VARLO_BENCH_IN_NETNS=1 exec unshare --net bash "${BASH_SOURCE[0]}" "$@"
fi
ip link set lo up

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VARLO=$(realpath "${1:-${VARLO:-$SRC/build/varlo}}")
ROUNDS=${ROUNDS:-3}
LINES=2000000

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/home"
# A squeue makes varlo choose its Slurm driver; the exporter is a no-op.
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/squeue"
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/node_exporter"
# 63 characters and the newline: 64 bytes a line, written as awk buffers them.
printf '#!/bin/sh\nexec awk %s\n' \
  "'BEGIN { for (i = 0; i < $LINES; i++) printf \"%063d\\n\", i }'" >"$tmp/bin/producer"
chmod +x "$tmp/bin"/*
export PATH=$tmp/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=$tmp/home
cd "$tmp"

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

base=() nest=() file=()
for ((r = 0; r < ROUNDS; r++)); do
  t0=$(now); producer | cat >/dev/null; t1=$(now)
  base+=("$(echo "$t1 - $t0" | bc)")
  t0=$(now); "$VARLO" nest producer >/dev/null; t1=$(now)
  nest+=("$(echo "$t1 - $t0" | bc)")
  t0=$(now); "$VARLO" nest producer >"$tmp/job.out"; t1=$(now)
  file+=("$(echo "$t1 - $t0" | bc)")
done
[[ $(producer | wc -c) == $((LINES * 64)) ]] || { echo "producer is off" >&2; exit 1; }
got=$(grep -c '"stream":"stdout"' "$tmp/job.out")
[[ $got == "$LINES" ]] || { echo "nest logged $got lines, not $LINES" >&2; exit 1; }

b=$(printf '%s\n' "${base[@]}" | median)
n=$(printf '%s\n' "${nest[@]}" | median)
f=$(printf '%s\n' "${file[@]}" | median)
printf 'producer | cat > /dev/null       %6.2f s\n' "$b"
printf 'varlo nest producer > /dev/null  %6.2f s   ratio %.2f (goal <= 2.0)\n' "$n" \
  "$(echo "$n / $b" | bc -l)"
printf 'varlo nest producer > file       %6.2f s   ratio %.2f\n' "$f" "$(echo "$f / $b" | bc -l)"
