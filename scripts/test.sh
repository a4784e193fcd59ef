#!/usr/bin/env bash
# Sets up this machine and runs every test layer, in order:
#   1. install the Debian packages (scripts/install-deps.sh)
#   2. build build/ and build-asan/ (scripts/build.sh)
#   3. unit tests under AddressSanitizer, UBSan and LeakSanitizer
#   4. unit tests (ctest -L unit)
#   5. every fuzz target for 20 s (scripts/fuzz.sh 20; one step)
#   6. binary tests that need no Slurm (ctest -LE 'unit|slurm')
#   7. install varlo into /usr/local (jobs find it through the login PATH)
#   8. start the local Slurm, run the real-Slurm tests (ctest -L slurm), stop it
# Every test step runs even when an earlier one failed; the last line is the
# tally "N passed, N failed" and the exit status is non-zero on any failure.
# Runs as root, with no terminal and no standard input (CI).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec </dev/null

say() { printf 'test.sh: %s\n' "$*"; }

passed=0
failed=0
failed_steps=()
slurm_started=""
logs=$(mktemp -d /tmp/varlo-test-logs.XXXXXX)

cleanup() {
  local status=$?
  if [[ -n $slurm_started ]]; then
    say "stopping the local Slurm"
    scripts/slurm-down.sh || status=1
  fi
  rm -rf "$logs"
  exit "$status"
}
trap cleanup EXIT

step_failed() {
  failed_steps+=("$1")
}

# run_ctest NAME ARGS...: runs ctest on build/ and adds its tally. A ctest that
# fails without printing its tally (it crashed, or found no tests where some
# were required) counts as one failure.
run_ctest() {
  local name=$1 log=$logs/$1.log status line
  shift
  set +e
  ctest --test-dir build --output-on-failure "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ -n $line ]]; then
    local f total
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - f))
    failed=$((failed + f))
    ((f == 0 && status == 0)) || step_failed "$name"
    if ((f == 0 && status != 0)); then failed=$((failed + 1)); fi
  elif ((status != 0)); then
    failed=$((failed + 1))
    step_failed "$name"
  fi
}

say "installing dependencies"
scripts/install-deps.sh

say "building"
if ! scripts/build.sh; then
  say "build failed"
  exit 1
fi

# LeakSanitizer works as root on these machines (it needs ptrace-like access
# to the process, which some containers deny), so leaks fail the run too.
say "unit tests under AddressSanitizer, UBSan and LeakSanitizer (build-asan/varlo_test)"
if ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   build-asan/varlo_test --gtest_brief=1; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  step_failed "sanitizer unit tests"
fi

say "unit tests (ctest -L unit)"
run_ctest unit -L unit --no-tests=error -j "$(nproc)"

say "fuzz targets, 20 s each (scripts/fuzz.sh 20)"
if scripts/fuzz.sh 20; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  step_failed "fuzzing"
fi

say "binary tests without Slurm (ctest -LE 'unit|slurm')"
run_ctest binary -LE 'unit|slurm' --no-tests=ignore

say "installing varlo into /usr/local"
cmake --install build --prefix /usr/local

say "starting the local Slurm"
if timeout 10 scontrol ping 2>/dev/null | grep -q 'is UP'; then
  # Someone else's (or an earlier run's) Slurm: use it and leave it running.
  slurm_was_up=yes
else
  slurm_was_up=""
fi
[[ -n $slurm_was_up ]] || slurm_started=yes
if scripts/slurm-up.sh; then
  say "real-Slurm tests (ctest -L slurm)"
  run_ctest slurm -L slurm --no-tests=error
else
  failed=$((failed + 1))
  step_failed "slurm-up"
  say "the local Slurm did not start; skipping the real-Slurm tests"
fi
if [[ -n $slurm_started ]]; then
  say "stopping the local Slurm"
  slurm_started=""
  scripts/slurm-down.sh
fi

if ((${#failed_steps[@]} > 0)); then
  say "failed: ${failed_steps[*]}"
fi
echo "$passed passed, $failed failed"
((failed == 0 && ${#failed_steps[@]} == 0))
