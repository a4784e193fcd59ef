#!/usr/bin/env bash
# varlo nest as a job task runs it: job log lines on standard output, the
# error chains, the job shell server next to the task, and how the server
# copes with many, broken and silent clients.
#
# The suite runs in a network namespace of its own, so the user port and the
# exporter port are ours alone, whatever else runs on the machine.
if [[ -z ${VARLO_E2E_IN_NETNS:-} ]]; then
  VARLO_E2E_IN_NETNS=1 exec unshare --net bash "${BASH_SOURCE[0]}" "$@"
fi
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ip link set lo up || fatal "cannot bring up loopback in the test namespace"
command -v ssh >/dev/null || fatal "the OpenSSH client is needed as a second client"

e2e_tmpdir
FAKE=$E2E_TMP/fake
mkdir -p "$FAKE" "$E2E_TMP/work"
# A squeue on PATH makes varlo pick the Slurm driver, which nest needs; it
# lists the jobs in $E2E_TMP/queue (none at first).
: >"$E2E_TMP/queue"
printf '#!/bin/sh\ncat "%s"\n' "$E2E_TMP/queue" >"$FAKE/squeue"
# An exporter that notes each start and then exits successfully.
cat >"$FAKE/node_exporter" <<EOF
#!/bin/sh
echo started >>"$E2E_TMP/exporter.log"
EOF
# Answers the login question the way a person with access to the job's
# directory could: the question is "(user@host) PATH\n".
cat >"$FAKE/askpass" <<'EOF'
#!/bin/sh
path=$(printf '%s' "$1" | sed 's/^([^)]*) //' | tr -d '\n')
exec cat "$path"
EOF
chmod +x "$FAKE"/*
# The system directories only: the machine's own node_exporter lives in
# /usr/local/bin and stays out of reach unless a test puts the fake first.
BASE_PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH=$FAKE:$BASE_PATH
unset SLURM_NODEID SLURM_NTASKS_PER_NODE SLURM_LOCALID SLURM_NTASKS
export SLURM_NODEID=0 SLURM_NTASKS_PER_NODE=1 SLURM_LOCALID=0 SLURM_NTASKS=1
# The shells of the job shell server start without the machine's own start-up
# files (root's can take seconds).
mkdir -p "$E2E_TMP/home"
export HOME=$E2E_TMP/home
cd "$E2E_TMP/work" || fatal "no work directory"

# Job log lines with the time replaced, so they compare as text.
untime() { sed -E 's/"time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})"/"time":"T"/'; }

# The TCP port that process $1 listens on ("" when none).
listen_port() { ss -Hltnp | grep -F "pid=$1," | awk '{print $4}' | sed 's/.*://' | head -n 1; }
listeners() { ss -Hltn | wc -l; }

SSH_OPTS=(-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR
  -o PreferredAuthentications=keyboard-interactive -o NumberOfPasswordPrompts=1
  -o ConnectTimeout=30)
# ssh_login PORT ARGS...: one login with the askpass answerer.
ssh_login() {
  local port=$1
  shift
  SSH_ASKPASS=$FAKE/askpass SSH_ASKPASS_REQUIRE=force DISPLAY=none \
    ssh "${SSH_OPTS[@]}" -p "$port" "$@" </dev/null
}

# --- one job log line per output line ------------------------------------
out=$("$VARLO" nest bash -c 'echo one; echo "two	é" >&2; echo; printf "x\r\nlast"' 2>"$E2E_TMP/err")
status=$?
expect_eq "status of a successful task" 0 "$status"
expect_eq "standard error of a successful task" "" "$(cat "$E2E_TMP/err")"
expect_eq "stdout lines in order" \
  '{"level":"info","stream":"stdout","time":"T","message":"one"}
{"level":"info","stream":"stdout","time":"T"}
{"level":"info","stream":"stdout","time":"T","message":"x"}
{"level":"info","stream":"stdout","time":"T","message":"last"}' \
  "$(untime <<<"$out" | grep '"stdout"')"
expect_eq "stderr line" '{"level":"info","stream":"stderr","time":"T","message":"two\té"}' \
  "$(untime <<<"$out" | grep '"stderr"')"
expect_eq "nothing but task lines" 5 "$(wc -l <<<"$out")"

# --- the task's variables and arguments -----------------------------------
export SLURM_NODEID=1 SLURM_NTASKS_PER_NODE=2 SLURM_LOCALID=1 SLURM_NTASKS=4
out=$("$VARLO" nest printf '%s|' '--part={{.TaskID}}' 'of {{.TotalTaskNumber}}' 'x<5' 2>&1)
expect_eq "rendered arguments" \
  '{"level":"info","stream":"stdout","time":"T","message":"--part=3|of 4|x<5|"}' \
  "$(untime <<<"$out")"
export SLURM_NODEID=0 SLURM_NTASKS_PER_NODE=1 SLURM_LOCALID=0 SLURM_NTASKS=1
err=$("$VARLO" nest echo '{{.Foo}}' 2>&1 >/dev/null)
expect_contains "unknown field" "$err" \
  "varlo: nest: running command: executing template on argument {{.Foo}}: execute template: "

# --- failures -------------------------------------------------------------
"$VARLO" nest sh -c 'exit 3' >/dev/null 2>"$E2E_TMP/err"
status=$?
expect_eq "status when the task exits 3" 1 "$status"
expect_eq "message when the task exits 3" "varlo: nest: waiting on the process: exit status 3" \
  "$(cat "$E2E_TMP/err")"

"$VARLO" nest >/dev/null 2>"$E2E_TMP/err"
status=$?
expect_eq "status of a bare nest" 1 "$status"
expect_eq "message of a bare nest" \
  'varlo: nest: running command: task start: exec: "": executable file not found in $PATH' \
  "$(cat "$E2E_TMP/err")"

# --- without node_exporter: one "run node head" line -----------------------
mkdir -p "$E2E_TMP/only-squeue"
cp "$FAKE/squeue" "$E2E_TMP/only-squeue/"
log=$E2E_TMP/no-exporter.out
# The task ends only once the failure line is there (or after a bound).
PATH=$E2E_TMP/only-squeue:$BASE_PATH "$VARLO" nest bash -c "
  for i in \$(seq 300); do grep -q 'run node head' '$log' && break; sleep 0.1; done
  echo done" >"$log" 2>&1
expect_eq "output without node_exporter" \
  '{"level":"error","error":"exec: \"node_exporter\": executable file not found in $PATH","time":"T","message":"run node head"}
{"level":"info","stream":"stdout","time":"T","message":"done"}' "$(untime <"$log")"

# --- varlo shell before any server runs ----------------------------------------
# queue_job NAME NODELIST NUMNODES: one running job as squeue prints it, every
# value in a blank-padded column of 16384 bytes.
queue_job() {
  local v
  for v in "$1" 42 debug R 0 2024-01-25T21:50:01 "$2" "$3" 5:07 UNLIMITED "/w/$1.out" \
    "/w/$1.err" "$E2E_TMP/work"; do
    printf '%-16384s' "$v"
  done
  printf '\n'
}
queue_job job1 localhost 1 >"$E2E_TMP/queue"
shell_err() { "$VARLO" shell "$@" </dev/null 2>&1 >/dev/null; }
expect_eq "shell: unknown job" "varlo: ssh error: job not found" "$(shell_err nosuch)"
expect_eq "shell: index past the nodes" \
  "varlo: ssh error: node ID is outside the node list range" "$(shell_err job1 1)"
expect_eq "shell: negative index" \
  "varlo: ssh error: node ID is outside the node list range" "$(shell_err job1 -1)"
expect_contains "shell: no server on the node" "$(shell_err job1)" \
  "varlo: ssh error: connect via ssh: dial ssh: dial tcp localhost:"

# --- the job shell server ---------------------------------------------------
rm -f "$E2E_TMP/exporter.log"
"$VARLO" nest --no-command ignored words >"$E2E_TMP/first.out" 2>"$E2E_TMP/first.err" &
first=$!
first_listens() { [[ -n $(listen_port "$first") ]]; }
wait_for 30 "the first nest listens" first_listens
port=$(listen_port $first)
wait_for 30 "the exporter starts once the server listens" test -s "$E2E_TMP/exporter.log"

out=$(ssh_login "$port" -T localhost 'echo not run' 2>&1)
status=$?
expect_eq "session without a terminal: status" 1 "$status"
expect_eq "session without a terminal: output" "Connected to varlo shell.
No PTY requested." "$out"

out=$( (sleep 1; printf 'echo "term=$TERM pwd=$PWD"; exit 5\n') |
  SSH_ASKPASS=$FAKE/askpass SSH_ASKPASS_REQUIRE=force DISPLAY=none TERM=screen \
    ssh "${SSH_OPTS[@]}" -p "$port" -tt localhost 'echo exec command not run' 2>&1)
status=$?
expect_eq "interactive session: status whatever the shell's" 0 "$status"
expect_contains "interactive session: greeting" "$out" "Connected to varlo shell."
expect_contains "interactive session: terminal type and directory" "$out" \
  "term=screen pwd=$E2E_TMP/work"
expect_eq "no exec command run" "" "$(grep 'exec command not run' <<<"$out" | grep -v echo)"

# varlo shell logs in before it needs a terminal.
expect_eq "shell: standard input is no terminal" \
  "varlo: ssh error: connect via ssh: terminal make raw: inappropriate ioctl for device" \
  "$(shell_err job1 0)"
expect_eq "no files left after that login" "" "$(ls -A "$E2E_TMP/work")"

# varlo shell as a person uses it, in a terminal of 100 columns and 30 rows.
T=(tmux -L "varlo-nest-e2e-$$")
"${T[@]}" new-session -d -s main -x 100 -y 30 \
  "PS1='local\$ ' PATH='$PATH' HOME='$HOME' bash --noprofile --norc"
pane() { "${T[@]}" capture-pane -p -t main; }
# shellcheck disable=SC2317
pane_has() { pane | grep -q -- "$1"; }
type_line() { "${T[@]}" send-keys -t main "$1" Enter; }
wait_for 30 "local prompt" pane_has '^local\$'
type_line "stty -g >'$E2E_TMP/stty.before'; echo \"LT=\$TERM\"; '$VARLO' shell job1; echo \"ST=\$?\""
# The remote prompt is the system's (/etc/bash.bashrc), ending in the
# directory and "# " or "$ ".
if wait_for 30 "remote prompt" pane_has '/work[#$] *$'; then
  type_line 'echo "RT=$TERM"; stty size | sed "s/^/RS=/"; pwd | sed "s/^/RD=/"'
  wait_for 30 "remote answers" pane_has '^RD='
  type_line 'exit 7'
fi
wait_for 30 "varlo shell returns" pane_has '^ST='
type_line "stty -g >'$E2E_TMP/stty.after'; echo DONE-\$((2+3))"
wait_for 30 "local shell after the remote one" pane_has '^DONE-5'
screen=$(pane)
"${T[@]}" kill-server
expect_eq "remote TERM is the terminal's" "$(sed -n 's/^LT=//p' <<<"$screen")" \
  "$(sed -n 's/^RT=//p' <<<"$screen")"
expect_eq "remote terminal size" "30 100" "$(sed -n 's/^RS=//p' <<<"$screen")"
expect_eq "remote directory is the job's" "$E2E_TMP/work" "$(sed -n 's/^RD=//p' <<<"$screen")"
expect_eq "varlo shell succeeds whatever the remote shell's status" 0 \
  "$(sed -n 's/^ST=//p' <<<"$screen")"
expect_eq "terminal mode restored" "$(cat "$E2E_TMP/stty.before")" "$(cat "$E2E_TMP/stty.after")"
expect_eq "no files left after the shell" "" "$(ls -A "$E2E_TMP/work")"
[[ $E2E_FAILED == 0 ]] || printf 'the terminal:\n%s\n' "$screen" >&2

# Two nests in one directory (two tasks of one node): the second finds the
# first's server and starts none, so no exporter either.
"$VARLO" nest --no-command >"$E2E_TMP/second.out" 2>"$E2E_TMP/second.err" &
second=$!
# Its server task ends once the probe has logged in; what remains is the main
# thread and the exporter task, which waits for a signal that never comes.
server_task_ended() { [[ $(find "/proc/$second/task" -mindepth 1 -maxdepth 1 | wc -l) -eq 2 ]]; }
wait_for 60 "the second nest's server task ends" server_task_ended
expect_eq "the second nest listens nowhere" "" "$(listen_port $second)"
expect_eq "one listener for the user port" 1 "$(ss -Hltn "sport = :$port" | wc -l)"
expect_eq "the exporter started once" "started" "$(cat "$E2E_TMP/exporter.log")"
expect_eq "second nest wrote nothing" "" "$(cat "$E2E_TMP/second.out" "$E2E_TMP/second.err")"
kill "$second"
wait "$second" 2>/dev/null

# --- reliability: many logins at once ---------------------------------------
for i in $(seq 50); do
  ssh_login "$port" -T localhost >"$E2E_TMP/login.$i.out" 2>&1 &
  pids[i]=$!
done
accepted=0 refused=0 other=0
for i in $(seq 50); do
  wait "${pids[i]}"
  status=$?
  text=$(cat "$E2E_TMP/login.$i.out")
  if [[ $status == 1 && $text == $'Connected to varlo shell.\nNo PTY requested.' ]]; then
    accepted=$((accepted + 1))
  elif [[ $status == 255 && $text == *"Permission denied"* ]]; then
    refused=$((refused + 1))
  else
    other=$((other + 1))
    printf 'login %d: status %d: %s\n' "$i" "$status" "$text" >&2
  fi
done
printf 'concurrent logins: %d accepted, %d refused\n' "$accepted" "$refused"
expect_eq "every concurrent login accepted or refused cleanly" 0 "$other"
check "the server is still up" kill -0 "$first"
out=$(ssh_login "$port" -T localhost 2>&1)
expect_eq "a login after the crowd" "Connected to varlo shell.
No PTY requested." "$out"
expect_eq "no token or host key file left" "" "$(ls -A "$E2E_TMP/work")"

# --- reliability: a silent client blocks nobody ------------------------------
exec 3<>"/dev/tcp/127.0.0.1/$port"
exec 4<>"/dev/tcp/127.0.0.1/$port"
printf 'SSH-2.0-silent\r\n' >&4  # a version line, then nothing more
out=$(ssh_login "$port" -T localhost 2>&1)
expect_eq "login while two clients stay silent" "Connected to varlo shell.
No PTY requested." "$out"
exec 3>&- 4>&-

# A client that speaks no SSH at all.
printf 'GET / HTTP/1.0\r\n\r\n' | timeout 40 bash -c "cat >/dev/tcp/127.0.0.1/$port" 2>/dev/null
check "the server survives a stranger" kill -0 "$first"
expect_eq "the failing clients wrote no job log line" "" "$(cat "$E2E_TMP/first.out")"
kill "$first"
wait "$first" 2>/dev/null

# --- reliability: large output and over-long lines -------------------------
# 1 GB in lines of 1000 bytes: all of it passes, none is lost.
lines=$("$VARLO" nest bash -c 'yes "$(printf "%0999d" 7)" | head -n 1000000' 2>/dev/null |
  grep -c '"message":"0000')
expect_eq "lines of a 1 GB task output" 1000000 "$lines"

# A line beyond 64 KiB ends the logging of its stream, but the task goes on
# (its later 10 MB are consumed) and the other stream is still logged.
out=$("$VARLO" nest bash -c '
  printf "a\nb\n"
  head -c 70000 /dev/zero | tr "\0" x
  printf "\nafter\n"
  head -c 10000000 /dev/zero
  echo "stderr still logged" >&2
  echo finished >&2' 2>&1)
status=$?
expect_eq "a task with an over-long line ends normally" 0 "$status"
expect_eq "lines kept around the over-long one" \
  '{"level":"info","stream":"stdout","time":"T","message":"a"}
{"level":"info","stream":"stdout","time":"T","message":"b"}
{"level":"info","stream":"stderr","time":"T","message":"stderr still logged"}
{"level":"info","stream":"stderr","time":"T","message":"finished"}' "$(untime <<<"$out")"

e2e_finish
