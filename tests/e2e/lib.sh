# shellcheck shell=bash
# Helpers for the end-to-end suites; source it first:
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
#   e2e_tmpdir                     # $E2E_TMP, removed on exit
#   expect_eq "job state" COMPLETED "$state"
#   e2e_finish                     # exit status: 0 only if every check held
#
# Checks do not stop the suite: each failure is printed with what was expected
# and what came, and e2e_finish exits non-zero if any failed. Use `fatal` when
# the rest of the suite cannot run.
#
# The suites get the built binary as $VARLO and the source tree as $SRC (set by
# ctest); both have fallbacks so a suite also runs by hand from the repo root.

set -uo pipefail

E2E_NAME=${E2E_NAME:-$(basename "$0" .sh)}
E2E_CHECKS=0
E2E_FAILED=0
: "${SRC:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
: "${VARLO:=$SRC/build/varlo}"

_e2e_fail() {
  E2E_FAILED=$((E2E_FAILED + 1))
  printf 'FAIL: %s\n' "$1" >&2
}

_e2e_indent() { sed 's/^/    /' >&2; }

# fatal MSG: ends the suite at once.
fatal() {
  printf 'FATAL: %s: %s\n' "$E2E_NAME" "$*" >&2
  exit 1
}

# check DESC CMD...: CMD must exit 0. Its output is shown only on failure.
check() {
  local desc=$1 out status
  shift
  E2E_CHECKS=$((E2E_CHECKS + 1))
  out=$("$@" 2>&1)
  status=$?
  if ((status != 0)); then
    _e2e_fail "$desc: \`$*\` exited $status"
    [[ -n $out ]] && printf '%s\n' "$out" | _e2e_indent
  fi
  return 0
}

# expect_eq DESC WANT GOT: exact text equality, with a unified diff on failure.
expect_eq() {
  local desc=$1 want=$2 got=$3
  E2E_CHECKS=$((E2E_CHECKS + 1))
  if [[ $want != "$got" ]]; then
    _e2e_fail "$desc: text differs (--- want, +++ got)"
    diff -u --label want --label got <(printf '%s\n' "$want") <(printf '%s\n' "$got") |
      _e2e_indent
  fi
  return 0
}

# expect_contains DESC HAYSTACK NEEDLE: NEEDLE occurs in HAYSTACK verbatim.
expect_contains() {
  local desc=$1 haystack=$2 needle=$3
  E2E_CHECKS=$((E2E_CHECKS + 1))
  if [[ $haystack != *"$needle"* ]]; then
    _e2e_fail "$desc: text lacks the expected part"
    printf 'expected to contain:\n' >&2
    printf '%s\n' "$needle" | _e2e_indent
    printf 'got:\n' >&2
    printf '%s\n' "$haystack" | _e2e_indent
  fi
  return 0
}

# e2e_tmpdir: makes $E2E_TMP, removed when the suite exits (kept with
# E2E_KEEP_TMP=1 for a look after a failure).
e2e_tmpdir() {
  E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/varlo-e2e-$E2E_NAME.XXXXXX") || fatal "mktemp failed"
  trap _e2e_cleanup EXIT
}

_e2e_cleanup() {
  if [[ ${E2E_KEEP_TMP:-0} == 1 ]]; then
    printf 'kept %s\n' "$E2E_TMP" >&2
  else
    rm -rf "$E2E_TMP"
  fi
}

# fake_path DIR: puts a directory of fake tools first on PATH, so the binary
# under test finds them before the real ones.
fake_path() {
  [[ -d $1 ]] || fatal "fake_path: $1 is not a directory"
  PATH="$(cd "$1" && pwd):$PATH"
  export PATH
}

# wait_for SECONDS DESC CMD...: polls CMD every 0.2 s until it exits 0.
# Returns 1 (after recording a failed check) when SECONDS pass first. The
# bound only keeps a broken run from hanging; it is never what a test asserts.
wait_for() {
  local bound=$1 desc=$2
  shift 2
  local deadline=$((SECONDS + bound))
  until "$@" >/dev/null 2>&1; do
    if ((SECONDS >= deadline)); then
      E2E_CHECKS=$((E2E_CHECKS + 1))
      _e2e_fail "$desc: not within ${bound}s"
      return 1
    fi
    sleep 0.2
  done
  return 0
}

# run ARGS...: runs varlo (needs e2e_tmpdir); sets $status, $out and $err.
# The exact bytes of standard output stay in $E2E_TMP/out.
run() {
  "$VARLO" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err"
  status=$?
  out=$(<"$E2E_TMP/out")
  err=$(<"$E2E_TMP/err")
}

# fails DESC WANT ARGS...: varlo ARGS exits 1 with exactly WANT on stderr.
fails() {
  local desc=$1 want=$2
  shift 2
  run "$@"
  expect_eq "$desc: status" 1 "$status"
  expect_eq "$desc: message" "$want" "$err"
}

# e2e_finish: prints the tally and exits 0 only if no check failed.
e2e_finish() {
  if ((E2E_FAILED > 0)); then
    printf '%s: %d of %d checks failed\n' "$E2E_NAME" "$E2E_FAILED" "$E2E_CHECKS" >&2
    exit 1
  fi
  printf '%s: all %d checks passed\n' "$E2E_NAME" "$E2E_CHECKS"
  exit 0
}
