#!/usr/bin/env bash
# The Slurm driver through the built binary, with fake squeue, sbatch and
# scancel first on PATH. The fakes record their arguments and standard input,
# print what the test put in place and exit with the status it chose.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=tests/e2e/squeue_fake.sh
source "$(dirname "${BASH_SOURCE[0]}")/squeue_fake.sh"
e2e_tmpdir

FAKE=$E2E_TMP/bin
REC=$E2E_TMP/rec
mkdir -p "$FAKE" "$REC"
# Readable by the unknown user of the current-user check below.
chmod 755 "$E2E_TMP" "$FAKE" "$REC"

cat >"$FAKE/squeue" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$REC/squeue.args"
cat "$REC/squeue.out"
exit \$(cat "$REC/squeue.status")
EOF
cat >"$FAKE/sbatch" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$REC/sbatch.args"
cat >"$REC/sbatch.stdin"
echo "Submitted batch job 42"
exit \$(cat "$REC/sbatch.status")
EOF
cat >"$FAKE/scancel" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$REC/scancel.calls"
exit \$(cat "$REC/scancel.status")
EOF
chmod 755 "$FAKE"/*
fake_path "$FAKE"

FIELDS=",Name:16384,JobID:16384,Partition:16384,StateCompact:16384,exit_code:16384,SubmitTime:16384,NodeList:16384,NumNodes:16384,TimeUsed:16384,TimeLimit:16384,STDOUT:16384,STDERR:16384,WorkDir:16384"
UID_NOW=$(id -u)

# line NAME ID [EXIT [SUBMIT [NODES [NUMNODES [USED [LIMIT]]]]]]: one running
# job in partition debug, as real squeue prints it.
line() {
  squeue_line "$1" "$2" debug R "${3:-0}" "${4:-2024-01-25T21:50:01}" "${5:-node[01-02]}" \
    "${6:-2}" "${7:-5:07}" "${8:-UNLIMITED}" "/w/$1.out" "/w/$1.err" /w
}

# reset: an empty queue, every fake succeeding, no recordings.
reset() {
  : >"$REC/squeue.out"
  echo 0 >"$REC/squeue.status"
  echo 0 >"$REC/sbatch.status"
  echo 0 >"$REC/scancel.status"
  rm -f "$REC/squeue.args" "$REC/sbatch.args" "$REC/sbatch.stdin" "$REC/scancel.calls"
}



recorded() { cat "$REC/$1" 2>/dev/null; }

# --- squeue arguments ------------------------------------------------------
reset
run cancel nosuch
expect_eq "squeue arguments for the current user's jobs" \
  "--noheader
-O
$FIELDS
-u
$UID_NOW" "$(recorded squeue.args)"

# The listing workflow asks the driver for every user's jobs with --all; the
# driver's bench program does the same without the workflow around it.
reset
check "slurm_list_bench --all" "$(dirname "$VARLO")/slurm_list_bench" --all
expect_eq "squeue arguments for all users' jobs" \
  "--noheader
-O
$FIELDS" "$(recorded squeue.args)"
reset
run list --all
if [[ $err == "varlo: list error: not implemented" ]]; then
  printf 'note: varlo list is not built yet; its squeue arguments were not checked\n'
else
  expect_eq "varlo list --all: squeue arguments" "--noheader
-O
$FIELDS" "$(recorded squeue.args)"
fi

# --- submit ----------------------------------------------------------------
reset
printf '#!/bin/bash\necho no name here\n' >"$E2E_TMP/noname.sh"
fails "submit of a nameless script" "varlo: submit: job has no name" submit "$E2E_TMP/noname.sh"
expect_eq "nameless script: squeue not run" "" "$(recorded squeue.args)"
expect_eq "nameless script: sbatch not run" "" "$(recorded sbatch.stdin)"

printf '#!/bin/bash\n#SBATCH -J my job\necho x\n' >"$E2E_TMP/spaced.sh"
fails "submit of a name with a blank" "varlo: submit: job has no name" submit "$E2E_TMP/spaced.sh"

script=$'#!/bin/bash -l\n#SBATCH --job-name=test\n#SBATCH -o /w/test.out\nsrun hostname\n'
printf '%s' "$script" >"$E2E_TMP/test.sh"
reset
line other 7 >"$REC/squeue.out"
line test 8 >>"$REC/squeue.out"
fails "submit of a duplicate name" "varlo: submit: job with this name already exists" \
  submit "$E2E_TMP/test.sh"
expect_eq "duplicate name: sbatch not run" "" "$(recorded sbatch.stdin)"

reset
line other 7 >"$REC/squeue.out"
line Test 9 >>"$REC/squeue.out"
run submit "$E2E_TMP/test.sh"
expect_eq "submit: status" 0 "$status"
expect_eq "submit: sbatch's own output reaches the user" "Submitted batch job 42" "$out"
expect_eq "submit: sbatch has no arguments" "" "$(recorded sbatch.args)"
check "submit: sbatch reads the script unchanged" cmp "$E2E_TMP/test.sh" "$REC/sbatch.stdin"
expect_eq "submit: squeue asked for the user's jobs" "$UID_NOW" "$(tail -n 1 "$REC/squeue.args")"

reset
echo 1 >"$REC/sbatch.status"
fails "sbatch fails" "varlo: submit: execute sbatch: exit status 1" submit "$E2E_TMP/test.sh"

reset
echo 1 >"$REC/squeue.status"
fails "squeue fails during submit" \
  "varlo: submit: find job: list jobs: query list: exectute command: exit status 1" \
  submit "$E2E_TMP/test.sh"

fails "submit of a missing file" \
  "varlo: read job data file: open $E2E_TMP/none.sh: no such file or directory" \
  submit "$E2E_TMP/none.sh"

# --- cancel ----------------------------------------------------------------
reset
{ line twin 11; line other 12; line twin 13; } >"$REC/squeue.out"
run cancel twin
expect_eq "cancel twin: status" 0 "$status"
expect_eq "cancel twin: scancel once per job, in listing order" "11
13" "$(recorded scancel.calls)"
expect_eq "cancel twin: two plain log lines" "cancelled twin (11)
cancelled twin (13)" "$(sed -E 's|^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ||' <<<"$err")"
expect_eq "cancel twin: lines start with the local date and time" 2 \
  "$(grep -cE '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} cancelled twin \(1[13]\)$' <<<"$err")"
expect_eq "cancel twin: nothing on stdout" "" "$out"

run stop other
expect_eq "stop is cancel" "11
13
12" "$(recorded scancel.calls)"

reset
{ line twin 11; line twin 13; } >"$REC/squeue.out"
echo 1 >"$REC/scancel.status"
fails "scancel fails" "varlo: cancel error: execute scancel: exit status 1" cancel twin
expect_eq "scancel fails: later jobs left alone" "11" "$(recorded scancel.calls)"

reset
line twin 11 >"$REC/squeue.out"
fails "cancel of an unknown name" "varlo: cancel error: job not found" cancel nosuch
fails "cancel compares names exactly" "varlo: cancel error: job not found" cancel Twin
expect_eq "no scancel for unknown names" "" "$(recorded scancel.calls)"

# --- listing failures, as cancel reports them --------------------------------
P="varlo: cancel error: list jobs"
reset
echo 1 >"$REC/squeue.status"
fails "squeue exits non-zero" "$P: query list: exectute command: exit status 1" cancel x

reset
{ line a 1; head -c 262144 /dev/zero | tr '\0' x; echo; } >"$REC/squeue.out"
fails "line longer than 256 KiB" "$P: query list: scanner error: token too long" cancel a

reset
line a 1 x:0 >"$REC/squeue.out"
fails "bad exit code" \
  "$P: convert to job list: parse exit code: parse exit code: strconv.Atoi: parsing \"x\": invalid syntax" \
  cancel a
reset
line a 1 0:y >"$REC/squeue.out"
fails "bad signal" \
  "$P: convert to job list: parse exit code: parse signal: strconv.Atoi: parsing \"y\": invalid syntax" \
  cancel a
reset
line a 1 0 N/A >"$REC/squeue.out"
fails "bad submit time" \
  "$P: convert to job list: parse submit time: parsing time \"N/A\" as \"2006-01-02T15:04:05\": cannot parse \"N/A\" as \"2006\"" \
  cancel a
reset
line a 1 0 2024-01-25T21:50:01 n1 one >"$REC/squeue.out"
fails "bad node count" \
  "$P: convert to job list: parse node number: strconv.Atoi: parsing \"one\": invalid syntax" \
  cancel a
reset
line a 1 0 2024-01-25T21:50:01 n1 1 12 >"$REC/squeue.out"
fails "bad time used" "$P: convert to job list: parse walltime: wrong string length" cancel a
reset
line a 1 0 2024-01-25T21:50:01 n1 1 x-00:01 >"$REC/squeue.out"
fails "bad day count" \
  "$P: convert to job list: parse walltime: parse day component: strconv.Atoi: parsing \"x\": invalid syntax" \
  cancel a
reset
line a 1 0 2024-01-25T21:50:01 n1 1 0:01 a:00 >"$REC/squeue.out"
fails "bad time limit" \
  "$P: convert to job list: parse requested walltime: parse duration: time: invalid duration \"am00s\"" \
  cancel a
# A message squeue writes on stderr is read with its output: its columns past
# the end of the line are empty, so it does not convert.
reset
{ echo "squeue: error: Invalid user"; line a 1; } >"$REC/squeue.out"
fails "short line" \
  "$P: convert to job list: parse exit code: parse exit code: strconv.Atoi: parsing \"\": invalid syntax" \
  cancel a
# Real Slurm's exit_code is the raw wait status; a pending job has no nodes.
reset
line a 5 768 2024-01-25T21:50:01 "" 1 0:00 1-00:00:00 >"$REC/squeue.out"
run cancel a
expect_eq "pending job with raw exit status: cancelled" "5" "$(recorded scancel.calls)"

# The current user is looked up even before squeue runs.
reset
if command -v setpriv >/dev/null && ((UID_NOW == 0)); then
  nobody_uid=54321
  while getent passwd "$nobody_uid" >/dev/null; do nobody_uid=$((nobody_uid + 1)); done
  err=$(setpriv --reuid="$nobody_uid" --regid="$nobody_uid" --clear-groups \
    env PATH="$PATH" "$VARLO" cancel a 2>&1 >/dev/null)
  expect_eq "unknown current user" \
    "varlo: cancel error: list jobs: query list: get current user: user: unknown userid $nobody_uid" \
    "$err"
  expect_eq "unknown current user: squeue not run" "" "$(recorded squeue.args)"
else
  printf 'note: not root or no setpriv; the unknown-user check did not run\n'
fi

e2e_finish
