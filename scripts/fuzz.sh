#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ in build-fuzz/ and runs each in turn.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 20); TARGET names as in fuzz/NAME_fuzzer.cc
# (default: all). Each target starts from a copy of its seed corpus
# (fuzz/corpus/NAME/ plus seeds made here from tests/fixtures/) in a temporary
# directory, so the committed corpus never changes. Prints each target's
# executions (libFuzzer's closing "Done N runs" line). Any crash, leak,
# timeout, out-of-memory or sanitizer report fails the run: its input is kept
# in build-fuzz/crashes/ and the end of the target's log is shown. Several
# runs may share build-fuzz/: the build is serialised by a lock.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

say() { printf 'fuzz.sh: %s\n' "$*"; }

seconds=20
if (($# > 0)); then
  if [[ ! $1 =~ ^[0-9]+$ ]] || (($1 == 0)); then
    say "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
    exit 2
  fi
  seconds=$1
  shift
fi

all_targets=()
for f in fuzz/*_fuzzer.cc; do
  f=${f#fuzz/}
  all_targets+=("${f%_fuzzer.cc}")
done
targets=("$@")
((${#targets[@]} > 0)) || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  if [[ ! -f fuzz/${t}_fuzzer.cc ]]; then
    say "no such target: $t (have: ${all_targets[*]})" >&2
    exit 2
  fi
done

CXX_FUZZ=${CXX_FUZZ:-clang++-19}
if ! command -v "$CXX_FUZZ" >/dev/null; then
  say "$CXX_FUZZ not found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

mkdir -p build-fuzz/crashes
say "building build-fuzz/"
(
  flock 9
  if [[ ! -f build-fuzz/build.ninja ]]; then
    CXX=$CXX_FUZZ cmake -S fuzz -B build-fuzz -G Ninja >/dev/null
  fi
  cmake --build build-fuzz -j 2 >build-fuzz/build.log 2>&1 || {
    tail -n 40 build-fuzz/build.log >&2
    exit 1
  }
) 9>build-fuzz/.lock

work=$(mktemp -d /tmp/varlo-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT

# seed TARGET DIR: seeds that are made rather than committed.
seed() {
  case $1 in
    pbs_qstat) cp tests/fixtures/pbs/*.json "$2"/ ;;
  esac
}

failed=()
for t in "${targets[@]}"; do
  corpus=$work/corpus-$t
  log=$work/$t.log
  mkdir -p "$corpus"
  if [[ -d fuzz/corpus/$t ]]; then cp fuzz/corpus/"$t"/* "$corpus"/; fi
  seed "$t" "$corpus"
  set +e
  build-fuzz/"${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/crashes/"$t"- "$corpus" >"$log" 2>&1
  status=$?
  set -e
  done_line=$(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1 || true)
  if ((status != 0)) || [[ -z $done_line ]] ||
     grep -qE '^==[0-9]+==ERROR|runtime error:|^SUMMARY: |ERROR: libFuzzer' "$log"; then
    say "$t: FAILED (exit status $status)"
    tail -n 60 "$log" >&2
    grep -E "^artifact_prefix=|Test unit written to" "$log" >&2 || true
    failed+=("$t")
  else
    say "$t: $done_line"
  fi
done

if ((${#failed[@]} > 0)); then
  say "failed: ${failed[*]} (inputs in build-fuzz/crashes/)"
  exit 1
fi
say "all ${#targets[@]} targets passed"
