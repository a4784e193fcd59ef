#!/usr/bin/env bash
# The job workflows against the local Slurm: a job submitted with sbatch in
# `varlo list` (table, JSON, state filter) and cancelled with --latest; the
# example Beginfile begun under a name of its own, its four tasks' job log
# lines in the output file and followed live by `varlo logs -f`. Needs the
# local Slurm (scripts/slurm-up.sh) and the build installed where jobs find it
# (cmake --install build --prefix /usr/local).
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" || exit 1
# shellcheck source=tests/e2e/slurm_jobs.sh
source "$(dirname "${BASH_SOURCE[0]}")/slurm_jobs.sh"

command -v sbatch >/dev/null || fatal "no sbatch: start the local Slurm first"
[[ -x /usr/local/bin/varlo ]] || fatal "install varlo into /usr/local first"
command -v jq >/dev/null || fatal "jq is needed"

e2e_tmpdir
# The log times that nest writes are shown in the local zone; fix it.
export TZ=UTC
unset NO_COLOR

job_ids=()
follow_pids=()
finish() {
  local pid id
  for pid in "${follow_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for id in "${job_ids[@]}"; do
    scancel "$id" 2>/dev/null
    stop_job_exporters "$id"
  done
}
trap 'finish; _e2e_cleanup' EXIT

state_of() { squeue -h -j "$1" -t all -o %t 2>/dev/null; }
# shellcheck disable=SC2317  # called through wait_for
is_running() { [[ $(state_of "$1") == R ]]; }
# shellcheck disable=SC2317
is_gone() { [[ -z $(squeue -h -j "$1" -o %i 2>/dev/null) ]]; }
# latest_is NAME: NAME is the only one of our jobs with the newest creation
# time, so --latest must pick it. Other users of this machine's Slurm submit
# as the same user; when one of theirs is newer the --latest checks are skipped.
latest_is() {
  "$VARLO" list --json | jq -e --arg n "$1" \
    '(map(.CreationTime) | max) as $t | map(select(.CreationTime == $t)) | length == 1 and .[0].Name == $n' \
    >/dev/null
}

# --- a job submitted with sbatch, listed and cancelled --------------------------
dir=$E2E_TMP/sleep
mkdir -p "$dir"
name=varlo-wf-$$-$RANDOM
id=$(sbatch --parsable --job-name="$name" --output="$dir/%x-%j.out" --chdir="$dir" \
  --time=5:00 <<'EOF'
#!/bin/bash -l
echo started
sleep 300
EOF
) || fatal "sbatch failed"
id=${id%%;*}
[[ $id =~ ^[0-9]+$ ]] || fatal "sbatch printed no job id: $id"
job_ids+=("$id")
wait_for 60 "job $id runs" is_running "$id" || e2e_finish
partition=$(squeue -h -j "$id" -o %P)
node=$(squeue -h -j "$id" -o %N)

# row NAME: the cells of NAME's table row, without the frame, "|"-separated.
row() {
  sed -n "s/^│ $1 *│\(.*\)│\$/\1/p" <<<"$out" | sed -E 's/ *│ */|/g; s/^ +| +$//g'
}
run list
expect_eq "list: status" 0 "$status"
check "list: the short header" grep -qE '^│ +NAME +│ +STATE +│ +QUEUE +│ +TIME +│ +NODES +│$' <<<"$out"
cells=$(row "$name")
IFS='|' read -r c_state c_queue c_time c_nodes <<<"$cells"
expect_eq "list: State cell" "R [0]" "$c_state"
expect_eq "list: Queue cell" "$partition" "$c_queue"
check "list: Time cell reads [P%] USED/5m0s ($c_time)" \
  grep -qE '^\[[0-9]+%\] [0-9.]+s/5m0s$|^\[[0-9]+%\] [0-9]+m[0-9.]+s/5m0s$' <<<"$c_time"
expect_eq "list: Nodes cell" 1 "$c_nodes"

run list --full
check "list --full: the full header" \
  grep -qE '^│ +NAME +│ +ID +│ +STATE +│ +QUEUE +│ +TIME +│ +NODES +│$' <<<"$out"
IFS='|' read -r c_id c_state _ _ c_nodes <<<"$(row "$name")"
expect_eq "list --full: ID cell" "$id" "$c_id"
expect_eq "list --full: Nodes cell names the node" "$node" "$c_nodes"

run list --json
expect_eq "list --json: status" 0 "$status"
entry=$(jq -c --arg n "$name" '[.[] | select(.Name == $n)]' <<<"$out")
expect_eq "list --json: one entry of that name" 1 "$(jq length <<<"$entry")"
field() { jq -r ".[0].$1" <<<"$entry"; }
expect_eq "list --json: Name" "$name" "$(field Name)"
expect_eq "list --json: ID" "$id" "$(field ID)"
expect_eq "list --json: Queue" "$partition" "$(field Queue)"
expect_eq "list --json: State" R "$(field State)"
expect_eq "list --json: Nodes" "[\"$node\"]" "$(jq -c '.[0].Nodes' <<<"$entry")"
expect_eq "list --json: NodeNumber" 1 "$(field NodeNumber)"
expect_eq "list --json: WorkingDirectory" "$dir" "$(field WorkingDirectory)"
expect_eq "list --json: OutputFile, its pattern expanded" "$dir/$name-$id.out" "$(field OutputFile)"
expect_eq "list --json: RequestedWalltime" 300000000000 "$(field RequestedWalltime)"
wait_for 30 "the job writes to the listed output file" test -s "$(field OutputFile)"

run list --state r
expect_contains "list --state r shows the running job" "$out" "│ $name "
run list --state pd
expect_eq "list --state pd: status" 0 "$status"
expect_eq "list --state pd leaves the running job out" "" "$(row "$name")"

if latest_is "$name"; then
  run cancel --latest
  expect_eq "cancel --latest: status" 0 "$status"
  expect_eq "cancel --latest: plain log line" "cancelled $name ($id)" \
    "$(sed -E 's|^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ||' <<<"$err")"
  wait_for 60 "job $id leaves the queue after cancel --latest" is_gone "$id"
else
  printf 'note: another job of this user is newer; cancel --latest not checked\n'
  scancel "$id"
  wait_for 60 "job $id leaves the queue" is_gone "$id"
fi

# --- varlo begin, and the job's logs followed -----------------------------------
# The example Beginfile under a name and directory of this run's own. Its init
# script first waits for a go file, so that the followers below are in place
# and the duplicate check happens while the job runs, before any output.
jobdir=$E2E_TMP/demo
mkdir -p "$jobdir" /tmp/varlo-demo
base=wf-$$-$RANDOM
sed -e "s|^Name = .*|Name = \"$base\"|" \
  -e "s|^WorkingDirectory = .*|WorkingDirectory = \"$jobdir\"|" \
  -e "s|^InitScript = \[|InitScript = [\"while [ ! -e $jobdir/go ]; do sleep 0.2; done\", |" \
  "$SRC/examples/begin.toml" >"$E2E_TMP/begin.toml"
job=${base}_run1
cd "$SRC" || fatal "cd $SRC"
run begin -f "$E2E_TMP/begin.toml" examples/run1.toml
expect_eq "begin: status" 0 "$status"
bid=$(squeue -h -n "$job" -o %i)
[[ $bid =~ ^[0-9]+$ ]] || fatal "the begun job $job is not in squeue: $out $err"
job_ids+=("$bid")
expect_eq "begin: sbatch's message reaches the user" "Submitted batch job $bid" "$out"

# Both followers start before the job writes anything: the file is young.
"$VARLO" logs -f "$job" >"$E2E_TMP/follow-name" 2>&1 &
follow_pids+=($!)
latest_checked=0
if latest_is "$job"; then
  "$VARLO" logs --latest -f >"$E2E_TMP/follow-latest" 2>&1 &
  follow_pids+=($!)
  latest_checked=1
else
  printf 'note: another job of this user is newer; logs --latest -f not checked\n'
fi

wait_for 60 "job $bid runs" is_running "$bid"
run begin -f "$E2E_TMP/begin.toml" examples/run1.toml
expect_eq "second begin while it runs: status" 1 "$status"
expect_eq "second begin while it runs: refused" \
  "varlo: begin: submit job data: job with this name already exists" "$err"
expect_eq "second begin: still one job of that name" "$bid" "$(squeue -h -n "$job" -o %i)"
touch "$jobdir/go"

output=$jobdir/$job.out
# stdout_lines: time and message of the task output lines in the output file,
# which also holds the job script's own plain lines and nest's log lines.
stdout_lines() {
  jq -rR 'fromjson? | select(type == "object" and .stream == "stdout")
    | select(.message | startswith("task ")) | "\(.time)\t\(.message)"' "$output" 2>/dev/null
}
# shellcheck disable=SC2317  # called through wait_for
all_written() { [[ $(stdout_lines | wc -l) == 60 ]]; }
if wait_for 120 "the four tasks write their 15 steps each" all_written; then
  want=$(for t in 0 1 2 3; do for s in $(seq 1 15); do
    echo "task $t/4 config=examples/run1.toml step $s"
  done; done | sort)
  expect_eq "output file: the job log lines of tasks 0..3, TaskID filled in" "$want" \
    "$(stdout_lines | cut -f 2 | sort)"
  expect_eq "output file: every task line is at level info" 60 \
    "$(jq -rR 'fromjson? | select(type == "object" and .stream == "stdout" and .level == "info")
      | .message' "$output" | grep -c '^task ')"
else
  printf 'job state: %s\noutput:\n%s\n' "$(state_of "$bid")" "$(cat "$output" 2>&1)" >&2
fi

E=$'\e'
# want_printed: the printed form of every task line, in file order: its time
# in UTC and dark grey, INF in green, the stream and the message.
want_printed() {
  local t msg
  while IFS=$'\t' read -r t msg; do
    t=$(date -u -d "$t" '+%Y-%m-%d %H:%M:%S')
    printf '%s\n' "${E}[90m$t${E}[0m ${E}[32mINF${E}[0m stdout $msg"
  done < <(stdout_lines)
}
# shellcheck disable=SC2317
follower_done() { (($(grep -c 'stdout task ' "$1") >= 60)); }
for f in name latest; do
  [[ $f == latest && $latest_checked == 0 ]] && continue
  file=$E2E_TMP/follow-$f
  if wait_for 30 "logs -f ($f) shows the 60 task lines" follower_done "$file"; then
    expect_eq "logs -f ($f): each task line in the coloured form" \
      "$(want_printed)" "$(grep 'stdout task ' "$file")"
    expect_eq "logs -f ($f) starts with the file's first line" "$(head -n 1 "$output")" \
      "$(head -n 1 "$file")"
  fi
done
for pid in "${follow_pids[@]}"; do
  check "logs -f runs until it is stopped" kill -0 "$pid"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
follow_pids=()

# shellcheck disable=SC2317
finished() { [[ $(state_of "$bid") == CD || -z $(state_of "$bid") ]]; }
wait_for 60 "job $bid completes" finished
expect_eq "no error line in the job output" "" "$(grep '"level":"error"' "$output")"

e2e_finish
