#!/usr/bin/env bash
# The job workflows through the built binary: `begin` (dry run, submission,
# a duplicate name, PBS), `list` (table and JSON), `logs` in the editor and
# `logs -f` following a growing output file. Fake squeue, sbatch and editors
# first on PATH record what they were given.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" || exit 1
# shellcheck source=tests/e2e/squeue_fake.sh
source "$(dirname "${BASH_SOURCE[0]}")/squeue_fake.sh" || exit 1
e2e_tmpdir
# The fakes below are written into $E2E_TMP: never let it be empty.
[[ -d $E2E_TMP && $E2E_TMP == /*/* ]] || exit 1

FAKE=$E2E_TMP/bin
REC=$E2E_TMP/rec
W=$E2E_TMP/w
mkdir -p "$FAKE" "$REC" "$W"
# squeue's times carry no zone: read them, and show log times, in UTC.
export TZ=UTC
unset NO_COLOR EDITOR

cat >"$FAKE/squeue" <<EOF
#!/bin/sh
cat "$REC/squeue.out"
EOF
cat >"$FAKE/sbatch" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$REC/sbatch.args"
cat >"$REC/sbatch.stdin"
echo "Submitted batch job 42"
EOF
# The editors record their arguments, one per line, and exit with the status
# the test put in place.
for editor in vim less; do
  cat >"$FAKE/$editor" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$REC/$editor.args"
exit \$(cat "$REC/editor.status" 2>/dev/null || echo 0)
EOF
done
chmod 755 "$FAKE"/*
fake_path "$FAKE"

# job NAME ID STATE EXIT SUBMIT NODELIST NUMNODES USED LIMIT: one job in
# partition debug whose files are in $W.
job() {
  squeue_line "$1" "$2" debug "$3" "$4" "$5" "$6" "$7" "$8" "$9" "$W/$1.out" "$W/$1.err" "$W"
}

# reset: an empty queue, no recordings.
reset() {
  : >"$REC/squeue.out"
  rm -f "$REC"/*.args "$REC/sbatch.stdin" "$REC/editor.status"
}



recorded() { cat "$REC/$1" 2>/dev/null; }
# shellcheck disable=SC2317  # called through check
no_file() { [[ ! -e $1 ]]; }

# --- begin -------------------------------------------------------------------
# The configuration argument is typed relative to the source tree, as in the
# example's own comment; it reaches the script as typed.
cd "$SRC" || fatal "cd $SRC"
FIXTURE=$SRC/tests/fixtures/begin-demo_run1.sh

reset
run begin -f examples/begin.toml --dry examples/run1.toml
expect_eq "begin --dry: status" 0 "$status"
expect_eq "begin --dry: nothing on stderr" "" "$err"
check "begin --dry prints exactly the expected script" cmp "$FIXTURE" "$E2E_TMP/out"
cp "$E2E_TMP/out" "$E2E_TMP/dry1"
run begin -f examples/begin.toml --dry examples/run1.toml
check "begin --dry twice prints the same bytes" cmp "$E2E_TMP/dry1" "$E2E_TMP/out"
check "begin --dry: sbatch not run" no_file "$REC/sbatch.stdin"

reset
run begin -f examples/begin.toml examples/run1.toml
expect_eq "begin: status" 0 "$status"
expect_eq "begin: sbatch's own message reaches the user" "Submitted batch job 42" "$out"
expect_eq "begin: sbatch has no arguments" "" "$(recorded sbatch.args)"
check "begin: sbatch reads exactly the dry-run script" cmp "$FIXTURE" "$REC/sbatch.stdin"

reset
job other 7 R 0 2024-01-25T10:00:00 n01 1 1:00 UNLIMITED >"$REC/squeue.out"
job demo_run1 8 R 0 2024-01-25T10:00:00 n01 1 1:00 UNLIMITED >>"$REC/squeue.out"
fails "begin of a queued name" \
  "varlo: begin: submit job data: job with this name already exists" \
  begin -f examples/begin.toml examples/run1.toml
check "begin of a queued name: sbatch not run" no_file "$REC/sbatch.stdin"

fails "begin with a missing Beginfile" \
  "varlo: begin: parse beginfile: decode file: open $E2E_TMP/none.toml: no such file or directory" \
  begin -f "$E2E_TMP/none.toml" examples/run1.toml

# PBS has no job script of varlo's: begin stops before anything is queued.
saved_path=$PATH
export PBS_SIM_DIR=$E2E_TMP/pbs PBS_SIM_USER=alice
fake_path "$SRC/tests/e2e/pbs-sim"
fails "begin on PBS" "varlo: begin: get job data: not implemented" \
  begin -f examples/begin.toml examples/run1.toml
fails "begin --dry on PBS" "varlo: begin: get job data: not implemented" \
  begin -f examples/begin.toml --dry examples/run1.toml
expect_eq "begin --dry on PBS prints no script" "" "$out"
expect_eq "begin on PBS: no PBS tool ran" "" "$(cat "$PBS_SIM_DIR/calls" 2>/dev/null)"
PATH=$saved_path
unset PBS_SIM_DIR PBS_SIM_USER
cd "$E2E_TMP" || fatal "cd $E2E_TMP"

# --- list --------------------------------------------------------------------
# Two older alpha jobs (one finished) lose to the 11:00 one; B sorts before a,
# a10 before a9; the pending job has no nodes.
reset
{
  job beta 21 PD 0 2024-01-25T11:30:00 "" 1 0:00 UNLIMITED
  job alpha 11 R 0 2024-01-25T10:00:00 "n[01-02]" 2 1:00:00 1-00:00:00
  job a9 31 R 0 2024-01-25T09:00:00 n05 1 2:00:00 1:00:00
  job alpha 12 R 0 2024-01-25T11:00:00 "n[03-04]" 2 30:00 1:00:00
  job Beta 41 R 0 2024-01-25T09:00:00 n04 1 5:07 UNLIMITED
  job a10 32 CD 2 2024-01-25T09:00:00 n06 1 0:05 10:00
  job alpha 13 CD 0 2024-01-25T10:30:00 n07 1 1:00 1:00:00
} >"$REC/squeue.out"

run list
expect_eq "list: status" 0 "$status"
expect_eq "list: table" "\
╭───────┬────────┬───────┬──────────────────────┬───────╮
│ NAME  │ STATE  │ QUEUE │         TIME         │ NODES │
├───────┼────────┼───────┼──────────────────────┼───────┤
│ Beta  │ R [0]  │ debug │ 5m7s                 │     1 │
│ a10   │ CD [2] │ debug │ [0%] 5s/10m0s        │     1 │
│ a9    │ R [0]  │ debug │ [200%] 2h0m0s/1h0m0s │     1 │
│ alpha │ R [0]  │ debug │ [50%] 30m0s/1h0m0s   │     2 │
│ beta  │ PD [0] │ debug │ 0s                   │     1 │
╰───────┴────────┴───────┴──────────────────────┴───────╯" "$out"

run list --full
expect_eq "list --full: table" "\
╭───────┬────┬────────┬───────┬──────────────────────┬──────────╮
│ NAME  │ ID │ STATE  │ QUEUE │         TIME         │  NODES   │
├───────┼────┼────────┼───────┼──────────────────────┼──────────┤
│ Beta  │ 41 │ R [0]  │ debug │ 5m7s                 │ n04      │
│ a10   │ 32 │ CD [2] │ debug │ [0%] 5s/10m0s        │ n06      │
│ a9    │ 31 │ R [0]  │ debug │ [200%] 2h0m0s/1h0m0s │ n05      │
│ alpha │ 12 │ R [0]  │ debug │ [50%] 30m0s/1h0m0s   │ n03, n04 │
│ beta  │ 21 │ PD [0] │ debug │ 0s                   │          │
╰───────┴────┴────────┴───────┴──────────────────────┴──────────╯" "$out"

run list --state r
expect_eq "list --state r: only running names, upper-cased filter" "\
╭───────┬───────┬───────┬──────────────────────┬───────╮
│ NAME  │ STATE │ QUEUE │         TIME         │ NODES │
├───────┼───────┼───────┼──────────────────────┼───────┤
│ Beta  │ R [0] │ debug │ 5m7s                 │     1 │
│ a9    │ R [0] │ debug │ [200%] 2h0m0s/1h0m0s │     1 │
│ alpha │ R [0] │ debug │ [50%] 30m0s/1h0m0s   │     2 │
╰───────┴───────┴───────┴──────────────────────┴───────╯" "$out"

# The filter comes after the newest job per name is picked: alpha's finished
# 10:30 job does not bring the name back.
run list --json --state CD
expect_eq "list --json --state CD: exact bytes" \
  '[{"Name":"a10","ID":"32","Queue":"debug","State":"CD","ExitCode":2,"CreationTime":"2024-01-25T09:00:00Z","Nodes":["n06"],"NodeNumber":1,"CPUNumber":0,"CPUTime":0,"Walltime":5000000000,"RequestedWalltime":600000000000,"OutputFile":"'"$W"'/a10.out","ErrorFile":"'"$W"'/a10.err","WorkingDirectory":"'"$W"'"}]' \
  "$out"
expect_eq "list --json: one line" 1 "$(wc -l <"$E2E_TMP/out")"

run list --json
expect_eq "list --json: status" 0 "$status"
expect_eq "list --json: names, IDs, times, nodes in table order" \
  'Beta 41 2024-01-25T09:00:00Z 307000000000 0 ["n04"]
a10 32 2024-01-25T09:00:00Z 5000000000 600000000000 ["n06"]
a9 31 2024-01-25T09:00:00Z 7200000000000 3600000000000 ["n05"]
alpha 12 2024-01-25T11:00:00Z 1800000000000 3600000000000 ["n03","n04"]
beta 21 2024-01-25T11:30:00Z 0 0 []' \
  "$(jq -r '.[] | "\(.Name) \(.ID) \(.CreationTime) \(.Walltime) \(.RequestedWalltime) \(.Nodes | tojson)"' \
    "$E2E_TMP/out")"
expect_eq "list --json: every object has the 15 keys in order" \
  'Name ID Queue State ExitCode CreationTime Nodes NodeNumber CPUNumber CPUTime Walltime RequestedWalltime OutputFile ErrorFile WorkingDirectory' \
  "$(jq -r '[.[] | keys_unsorted | join(" ")] | unique | .[]' "$E2E_TMP/out")"

reset
run list --json
expect_eq "list --json without jobs" "[]" "$out"
run list
expect_eq "list without jobs: header only" "\
╭──────┬───────┬───────┬──────┬───────╮
│ NAME │ STATE │ QUEUE │ TIME │ NODES │
├──────┼───────┼───────┼──────┼───────┤
╰──────┴───────┴───────┴──────┴───────╯" "$out"

# --- logs in the editor ------------------------------------------------------
reset
{
  job follow 51 R 0 2024-01-25T10:00:00 n01 1 1:00 UNLIMITED
  job follow 52 R 0 2024-01-25T11:00:00 n01 1 1:00 UNLIMITED
  job other 53 R 0 2024-01-25T12:00:00 n01 1 1:00 UNLIMITED
} >"$REC/squeue.out"

run logs follow
expect_eq "logs, EDITOR unset: status" 0 "$status"
expect_eq "logs, EDITOR unset: vim gets the output file alone" "$W/follow.out" "$(recorded vim.args)"
EDITOR='' run logs follow
expect_eq "logs, EDITOR empty: vim again" "$W/follow.out" "$(recorded vim.args)"
check "logs, EDITOR unset: less not run" no_file "$REC/less.args"
rm -f "$REC/vim.args"
EDITOR=less run logs --err follow
expect_eq "logs --err, EDITOR=less: less gets the error file" "$W/follow.err" "$(recorded less.args)"
check "logs, EDITOR=less: vim not run" no_file "$REC/vim.args"
EDITOR=less run logs --latest
expect_eq "logs --latest: the newest job's file" "$W/other.out" "$(recorded less.args)"
echo 3 >"$REC/editor.status"
fails "logs, the editor fails" "varlo: logs error: execute tail: exit status 3" logs follow
rm -f "$REC/editor.status"
fails "logs nosuch" "varlo: logs error: find job: job not found" logs nosuch
fails "logs, job names compare exactly" "varlo: logs error: find job: job not found" logs Follow

# --- logs -f -----------------------------------------------------------------
E=$'\e'
# follow_start ARGS...: runs `varlo logs -f ARGS` in the background.
follow_start() {
  : >"$E2E_TMP/follow.out"
  "$VARLO" logs -f "$@" >"$E2E_TMP/follow.out" 2>"$E2E_TMP/follow.err" &
  follow_pid=$!
}
follow_stop() {
  kill "$follow_pid" 2>/dev/null
  wait "$follow_pid" 2>/dev/null
}
# shellcheck disable=SC2317  # called through wait_for
follow_has_lines() { (($(wc -l <"$E2E_TMP/follow.out") >= $1)); }

log=$W/follow.out
printf '%s\n' \
  '{"level":"info","stream":"stdout","time":"2024-01-25T21:50:01Z","message":"step 1"}' \
  'not json at all' >"$log"
follow_start follow
wait_for 20 "logs -f shows a short file from its beginning" follow_has_lines 2
printf '%s\n' \
  '{"level":"error","stream":"stderr","time":"2024-01-25T21:50:02+01:00","message":"m","error":"exit status 1","code":7}' \
  >>"$log"
printf '%s' '{"level":"info","stream":"stdout","time":"2024-01-25T21:50:03Z",' >>"$log"
wait_for 20 "logs -f shows an appended line" follow_has_lines 3
# The half-written last line is held back until its newline arrives.
printf '%s\n' '"message":"step 2"}' >>"$log"
wait_for 20 "logs -f shows a line completed later" follow_has_lines 4
follow_stop
expect_eq "logs -f: the console form in colour, raw lines unchanged" \
  "${E}[90m2024-01-25 21:50:01${E}[0m ${E}[32mINF${E}[0m stdout step 1
not json at all
${E}[90m2024-01-25 20:50:02${E}[0m ${E}[1m${E}[31mERR${E}[0m${E}[0m stderr m ${E}[36merror=${E}[0m${E}[31m\"exit status 1\"${E}[0m ${E}[36mcode=${E}[0m7
${E}[90m2024-01-25 21:50:03${E}[0m ${E}[32mINF${E}[0m stdout step 2" "$(<"$E2E_TMP/follow.out")"
expect_eq "logs -f: nothing on stderr" "" "$(<"$E2E_TMP/follow.err")"

# NO_COLOR, the error file, and a job found through --latest.
{
  job follow 52 R 0 2024-01-25T11:00:00 n01 1 1:00 UNLIMITED
  job newest 54 PD 0 2024-01-25T13:00:00 "" 1 0:00 UNLIMITED
} >"$REC/squeue.out"
printf '%s\n' '{"level":"warn","stream":"stderr","time":"2024-01-25T21:50:01Z","message":"careful","path":"a b"}' \
  >"$W/newest.err"
NO_COLOR=1 follow_start --latest --err
wait_for 20 "logs -f --latest --err with NO_COLOR" follow_has_lines 1
printf '%s\n' '{"stream":"stderr","message":"x"}' >>"$W/newest.err"
wait_for 20 "logs -f with NO_COLOR: appended line" follow_has_lines 2
follow_stop
expect_eq "logs -f with NO_COLOR: the plain form" \
  '2024-01-25 21:50:01 WRN stderr careful path="a b"
<nil> ??? stderr x' "$(<"$E2E_TMP/follow.out")"

# A file longer than -n bytes starts n bytes before its end, here inside a
# line, whose rest is not JSON and is printed unchanged.
for i in $(seq 1 100); do
  printf '{"level":"info","stream":"stdout","time":"2024-01-25T21:50:01Z","message":"line %03d"}\n' "$i"
done >"$W/newest.err"
NO_COLOR=1 follow_start --latest --err -n 100
wait_for 20 "logs -f -n 100 on a long file" follow_has_lines 2
follow_stop
expect_eq "logs -f -n 100: the rest of a line, then whole lines" \
  "$(tail -c 100 "$W/newest.err" | head -n 1)
2024-01-25 21:50:01 INF stdout line 100" "$(<"$E2E_TMP/follow.out")"

# A job whose output file does not exist yet: the follow waits for it.
rm -f "$W/newest.out"
NO_COLOR=1 follow_start newest
sleep 0.5  # give the follower a poll or two on the missing file; not asserted
printf '%s\n' '{"level":"debug","stream":"stdout","time":"2024-01-25T21:50:01Z","message":"late"}' \
  >"$W/newest.out"
wait_for 20 "logs -f waits for a missing file" follow_has_lines 1
follow_stop
expect_eq "logs -f on a file created later" "2024-01-25 21:50:01 DBG stdout late" \
  "$(<"$E2E_TMP/follow.out")"

fails "logs -f nosuch" "varlo: logs error: find job: job not found" logs -f nosuch

e2e_finish
