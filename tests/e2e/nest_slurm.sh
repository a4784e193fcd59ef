#!/usr/bin/env bash
# varlo nest inside a real Slurm job, and the way back in: a job of four
# tasks started through srun, its job log lines, the node's exporter, and
# `varlo shell` driven in tmux as a person would, with OpenSSH as a second
# client. Needs the local Slurm (scripts/slurm-up.sh) and the build installed
# where jobs find it (cmake --install build --prefix /usr/local).
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=tests/e2e/slurm_jobs.sh
source "$(dirname "${BASH_SOURCE[0]}")/slurm_jobs.sh"

command -v sbatch >/dev/null || fatal "no sbatch: start the local Slurm first"
[[ -x /usr/local/bin/varlo ]] || fatal "install varlo into /usr/local first"
command -v tmux >/dev/null || fatal "tmux is needed"

e2e_tmpdir
dir=$E2E_TMP/job
mkdir -p "$dir" "$E2E_TMP/home" "$E2E_TMP/bin"
name=varlo-nest-e2e-$$
out=$dir/job.out

# The shells that the job's server starts read the job's HOME: an empty one
# keeps them quick.
# Whether this job's exporter can take port 9100: exporters of earlier jobs
# outlive them where Slurm tracks processes by parentage.
exporter_port_free=$( [[ -z $(ss -Hltn 'sport = :9100') ]] && echo yes)

# Four tasks on the one node, as the generated job scripts ask for them.
job_id=$(sbatch --parsable --job-name="$name" --nodes 1 --ntasks-per-node 4 --output="$out" \
  --chdir="$dir" <<EOF
#!/bin/bash -l
export HOME=$E2E_TMP/home
srun varlo nest bash -c 'echo task {{.TaskID}} of {{.TotalTaskNumber}}
  while [ ! -e $dir/stop ]; do sleep 0.2; done'
EOF
) || fatal "sbatch failed"
job_id=${job_id%%;*}
[[ $job_id =~ ^[0-9]+$ ]] || fatal "sbatch printed no job id: $job_id"

T=(tmux -L "varlo-nest-e2e-$$")
finish() {
  touch "$dir/stop"
  "${T[@]}" kill-server 2>/dev/null
  scancel "$job_id" 2>/dev/null
  stop_job_exporters "$job_id"
}
trap 'finish; _e2e_cleanup' EXIT

# shellcheck disable=SC2317  # called through wait_for
all_tasks_wrote() { [[ $(grep -c '"message":"task ' "$out" 2>/dev/null) == 4 ]]; }
if ! wait_for 90 "the four tasks write their first line" all_tasks_wrote; then
  printf 'job state: %s\noutput:\n%s\n' "$(job_state "$job_id")" "$(cat "$out" 2>&1)" >&2
  e2e_finish
fi

untime() { sed -E 's/"time":"[^"]*"/"time":"T"/'; }
expect_eq "one job log line per task, TaskID filled in" \
  '{"level":"info","stream":"stdout","time":"T","message":"task 0 of 4"}
{"level":"info","stream":"stdout","time":"T","message":"task 1 of 4"}
{"level":"info","stream":"stdout","time":"T","message":"task 2 of 4"}
{"level":"info","stream":"stdout","time":"T","message":"task 3 of 4"}' \
  "$(grep '"message":"task ' "$out" | untime | sort)"

# --- the node's exporter -----------------------------------------------------
# shellcheck disable=SC2317
exporter_answers() {
  local reply
  reply=$(exec 3<>/dev/tcp/127.0.0.1/9100 && printf 'GET /metrics HTTP/1.0\r\n\r\n' >&3 &&
    timeout 10 cat <&3)
  [[ $reply == *"node_cpu_seconds_total"* ]]
}
wait_for 30 "node_exporter answers on port 9100" exporter_answers

# --- varlo shell in a terminal ------------------------------------------------
"${T[@]}" new-session -d -s main -x 100 -y 30 \
  "cd '$dir' && PS1='local\$ ' bash --noprofile --norc"
pane() { "${T[@]}" capture-pane -p -t main; }
# shellcheck disable=SC2317
pane_has() { pane | grep -q -- "$1"; }
type_line() { "${T[@]}" send-keys -t main "$1" Enter; }

wait_for 30 "local prompt" pane_has '^local\$' || e2e_finish
type_line "stty -g > '$E2E_TMP/stty.before'; echo \"LT=\$TERM\"; varlo shell $name; echo \"ST=\$?\""
# The remote prompt is the system's (/etc/bash.bashrc), ending in the
# directory and "# " or "$ ".
if wait_for 60 "remote prompt" pane_has '/job[#$] *$'; then
  type_line 'echo "RT=$TERM"; stty size | sed "s/^/RS=/"; pwd | sed "s/^/RD=/"'
  wait_for 30 "remote answers" pane_has '^RD='
  type_line 'exit'
fi
wait_for 30 "varlo shell returns" pane_has '^ST='
type_line "stty -g > '$E2E_TMP/stty.after'; echo DONE-\$((2+3))"
wait_for 30 "local shell after the remote one" pane_has '^DONE-5'

screen=$(pane)
local_term=$(sed -n 's/^LT=//p' <<<"$screen")
[[ -n $local_term ]] || _e2e_fail "no local TERM on the screen"
expect_eq "remote TERM is the pane's" "$local_term" "$(sed -n 's/^RT=//p' <<<"$screen")"
expect_eq "remote terminal size is the pane's" "30 100" "$(sed -n 's/^RS=//p' <<<"$screen")"
expect_eq "remote shell runs in the job's directory" "$dir" "$(sed -n 's/^RD=//p' <<<"$screen")"
expect_eq "varlo shell status" 0 "$(sed -n 's/^ST=//p' <<<"$screen")"
expect_eq "terminal mode restored" "$(cat "$E2E_TMP/stty.before")" "$(cat "$E2E_TMP/stty.after")"
expect_eq "no token or host key file left" "" \
  "$(find "$dir" -maxdepth 1 -name '.varlo-*')"
[[ $E2E_FAILED == 0 ]] || printf 'the terminal:\n%s\n' "$screen" >&2

# --- a session without a terminal ---------------------------------------------
cat >"$E2E_TMP/bin/askpass" <<'EOF'
#!/bin/sh
path=$(printf '%s' "$1" | sed 's/^([^)]*) //' | tr -d '\n')
exec cat "$path"
EOF
chmod +x "$E2E_TMP/bin/askpass"
# The port this job's server took (other varlo programs may listen too).
port=$(ss -Hltnp | grep -E "pid=($(job_pids "$job_id" varlo | paste -sd '|'))," |
  awk '{print $4}' | sed 's/.*://' | head -n 1)
[[ -n $port ]] || _e2e_fail "no varlo of job $job_id listens on this node"
got=$(SSH_ASKPASS=$E2E_TMP/bin/askpass SSH_ASKPASS_REQUIRE=force DISPLAY=none \
  ssh -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR \
  -o PreferredAuthentications=keyboard-interactive -p "$port" -T localhost </dev/null 2>&1)
status=$?
expect_eq "ssh -T: status" 1 "$status"
expect_eq "ssh -T: output" "Connected to varlo shell.
No PTY requested." "$got"

# --- the end of the job -------------------------------------------------------
touch "$dir/stop"
# shellcheck disable=SC2317
finished() { [[ $(job_state "$job_id") == COMPLETED ]]; }
wait_for 60 "job $job_id completes" finished
if [[ -n $exporter_port_free ]]; then
  expect_eq "no failure line in the job output" "" "$(grep '"level":"error"' "$out")"
else
  printf 'note: port 9100 was taken before the job; its exporter could not listen\n'
  expect_eq "no failure line but the exporter's" "" \
    "$(grep '"level":"error"' "$out" | grep -v '"message":"run node head"')"
fi
expect_eq "no token or host key file left at the end" "" \
  "$(find "$dir" -maxdepth 1 -name '.varlo-*')"

e2e_finish
