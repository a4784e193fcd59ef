#!/usr/bin/env bash
# The Slurm listing against a fake squeue that prints N jobs at real squeue's
# full width (13 columns of 16384 bytes, 208 KiB per job).
#
#   bench/squeue_list.sh [BUILD_DIR] [N...]      (defaults: build, 1000 10000)
#
# For each N it times, in the same run and alternating, the same bytes piped
# through `cat > /dev/null` (the floor: producing and moving the bytes) and
# the driver's listing (slurm_list_bench: squeue, line reading, cutting and
# conversion), and, where `varlo list --json` works, the whole command. It
# prints the best of ROUNDS (default 5) wall times of each and their ratio to
# cat, the same for CPU time (user + system, the generator included on both
# sides; steadier than wall time on a busy machine), and the peak resident
# memory that /usr/bin/time -v reports.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

BUILD=${1:-build}
shift || true
SIZES=("${@:-1000}")
(($# > 0)) || SIZES=(1000 10000)
ROUNDS=${ROUNDS:-5}

GEN=$(realpath "$BUILD/squeue_gen")
LIST=$(realpath "$BUILD/slurm_list_bench")
VARLO=$(realpath "$BUILD/varlo")
for prog in "$GEN" "$LIST" "$VARLO"; do
  [[ -x $prog ]] || { echo "squeue_list.sh: $prog is missing; build first" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "squeue_list.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

tmp=$(mktemp -d /tmp/varlo-bench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
cat >"$tmp/bin/squeue" <<EOF
#!/bin/sh
exec "$GEN" "\$BENCH_JOBS"
EOF
chmod +x "$tmp/bin/squeue"

# measure NAME CMD...: runs CMD under /usr/bin/time -v; sets $wall and $cpu
# (microseconds) and $rss (KiB, the largest process of the run).
measure() {
  local name=$1 start end
  shift
  start=$(date +%s%N)
  /usr/bin/time -v -o "$tmp/$name.time" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" || {
    echo "squeue_list.sh: $name failed:" >&2
    cat "$tmp/$name.err" >&2
    return 1
  }
  end=$(date +%s%N)
  wall=$(((end - start) / 1000))  # microseconds
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/$name.time")
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%d", s * 1e6 }' \
    "$tmp/$name.time")
}

export PATH="$tmp/bin:$PATH"
have_list=yes
BENCH_JOBS=1 "$VARLO" list --json >/dev/null 2>&1 || have_list=""

printf '%-7s %-16s %8s %6s %8s %6s %12s\n' jobs what "wall s" ratio "CPU s" ratio "peak RSS"
for n in "${SIZES[@]}"; do
  export BENCH_JOBS=$n
  declare -A best=() best_cpu=() peak=()
  whats=(cat driver)
  [[ -n $have_list ]] && whats+=(varlo-list-json)
  for ((r = 0; r < ROUNDS; r++)); do
    for what in "${whats[@]}"; do
      # shellcheck disable=SC2016  # $0 and $BENCH_JOBS are the inner sh's
      case $what in
        cat) measure cat sh -c '"$0" "$BENCH_JOBS" | cat >/dev/null' "$GEN" ;;
        driver) measure driver "$LIST" ;;
        varlo-list-json) measure varlo "$VARLO" list --json ;;
      esac
      if [[ -z ${best[$what]:-} ]] || ((wall < best[$what])); then best[$what]=$wall; fi
      if [[ -z ${best_cpu[$what]:-} ]] || ((cpu < best_cpu[$what])); then best_cpu[$what]=$cpu; fi
      if [[ -z ${peak[$what]:-} ]] || ((rss > peak[$what])); then peak[$what]=$rss; fi
    done
  done
  [[ $(cat "$tmp/driver.out") == "$n" ]] || {
    echo "squeue_list.sh: the driver listed $(cat "$tmp/driver.out") jobs, not $n" >&2
    exit 1
  }
  for what in "${whats[@]}"; do
    printf '%-7s %-16s %8s %6s %8s %6s %8s KiB\n' "$n" "$what" \
      "$(awk -v w="${best[$what]}" 'BEGIN { printf "%.3f", w / 1e6 }')" \
      "$(awk -v w="${best[$what]}" -v c="${best[cat]}" 'BEGIN { printf "%.2f", w / c }')" \
      "$(awk -v w="${best_cpu[$what]}" 'BEGIN { printf "%.3f", w / 1e6 }')" \
      "$(awk -v w="${best_cpu[$what]}" -v c="${best_cpu[cat]}" 'BEGIN { printf "%.2f", w / c }')" \
      "${peak[$what]}"
  done
  unset best best_cpu peak
done
[[ -n $have_list ]] || echo "(varlo list --json does not work in this build; only the driver was measured)"
