#!/usr/bin/env bash
# Bad input through every command, one row per case: what the user typed, the
# world around it (fake batch tools, ssh, editor, user, working directory) and
# the exact line the user gets on standard error. Every row ends with status 1
# (3 for an unknown command), never by a crash, and no row submits, cancels or
# forwards anything: the fake sbatch, scancel, qsub, qsig, qdel and the
# forwarding ssh record every call, and none may come.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=tests/e2e/squeue_fake.sh
source "$(dirname "${BASH_SOURCE[0]}")/squeue_fake.sh"
command -v setpriv >/dev/null || fatal "setpriv (util-linux) is needed to run rows as other users"
((EUID == 0)) || fatal "run as root: rows run as other users to meet permissions"
e2e_tmpdir
T=$E2E_TMP
# Other users read the fakes and the inputs; only root writes $T/ro.
chmod 755 "$T"
mkdir -p "$T/slurm" "$T/pbs" "$T/bare" "$T/bf" "$T/cwd" "$T/ro" "$T/locked" "$T/rec"
# Fakes run as other users too record here.
chmod 1777 "$T/rec"
ACTIONS=$T/rec/actions
unset HTTP_PROXY http_proxy NO_PROXY no_proxy EDITOR

# --- the fakes ------------------------------------------------------------------
# squeue plays the mode in $SQ: ok (the queue below), empty, fail (exits 1),
# garbage (a line of text), partial (a job line cut off, no newline) or hangup
# (part of a line, then killed).
{
  squeue_line run1 11 debug R 0:0 2024-01-25T21:50:01 'node[01-02]' 2 5:07 UNLIMITED \
    /w/run1.out /w/run1.err /w
  squeue_line wait1 12 debug PD 0:0 2024-01-25T21:51:00 '' 0 0:00 1:00:00 \
    /w/wait1.out /w/wait1.err /w
  squeue_line local1 13 debug R 0:0 2024-01-25T21:52:00 127.0.0.1 1 0:10 UNLIMITED \
    /w/local1.out /w/local1.err /w
} >"$T/queue"
cat >"$T/slurm/squeue" <<EOF
#!/bin/bash
case \${SQ:-ok} in
  ok) cat '$T/queue' ;;
  empty) ;;
  fail) echo 'squeue: error: Unable to contact slurm controller (connect failure)' >&2; exit 1 ;;
  garbage) echo '<html><body>502 Bad Gateway</body></html>' ;;
  partial) head -c 114688 '$T/queue' ;;
  hangup) head -c 5000 '$T/queue'; kill -KILL \$\$ ;;
esac
EOF
# qstat plays $QS: ok (one running job without nodes), garbage, fail, badwall
# (a walltime in a form PBS does not print).
pbs_doc() {
  printf '{"Jobs":{"7.pbs01":{"Job_Name":"pbs1","Job_Owner":"root@login1","job_state":"R",'
  printf '"ctime":"Thu Jan 25 21:10:00 2024","Resource_List":{"walltime":"%s"}}}}\n' "$1"
}
cat >"$T/pbs/qstat" <<EOF
#!/bin/bash
case \${QS:-ok} in
  ok) echo '$(pbs_doc 01:00:00)' ;;
  garbage) echo 'qstat: cannot connect to server pbs01 (errno=15010)' ;;
  fail) echo 'qstat: cannot connect to server pbs01 (errno=15010)' >&2; exit 1 ;;
  badwall) echo '$(pbs_doc 30:00)' ;;
esac
EOF
# ssh plays $SSH for the lookup of port-forward and for on: fail (exits 255),
# banner (a login banner, no marker), badjson (the marker, then no JSON) or list
# (the marker and a remote list with run1 on node07 and node08). A forwarding
# ssh (-N) is an action.
cat >"$T/slurm/ssh" <<EOF
#!/bin/bash
if [[ \$1 == -N ]]; then echo "ssh \$*" >>'$ACTIONS'; exit 0; fi
case \${SSH:-fail} in
  fail) echo "ssh: connect to host \$3 port 22: Connection refused" >&2; exit 255 ;;
  banner) printf 'Welcome to login1\r\n' ;;
  badjson) printf 'varlo\r\n[{"Name":"run1",\r\n' ;;
  list) printf 'varlo\r\n[{"Name":"run1","Nodes":["node07","node08"]}]\r\n' ;;
esac
EOF
for tool in slurm/sbatch slurm/scancel pbs/qsub pbs/qsig pbs/qdel; do
  printf '#!/bin/sh\necho "%s $*" >>%s\ncat >/dev/null\n' "${tool#*/}" "$ACTIONS" >"$T/$tool"
done
chmod 755 "$T"/slurm/* "$T"/pbs/*
# No /usr/local/bin: neither an installed varlo nor node_exporter is found.
SLURM_PATH=$T/slurm:/usr/bin:/bin
PBS_PATH=$T/pbs:$T/slurm:/usr/bin:/bin

# --- inputs ---------------------------------------------------------------------
bf() { printf '%s\n' "$2" >"$T/bf/$1.toml"; }
bf ok 'Name = "fresh"
WorkingDirectory = "/w"
Executable = "true"'
bf dup 'Name = "run1"'
bf blank 'Name = "my run"'
bf unclosed 'Name = "demo
Nodes = 1'
bf twice 'Name = "a"
Name = "b"'
bf nodes-text 'Name = "x"
Nodes = "two"'
bf nodes-float 'Nodes = 1.5'
bf wall-blank 'Walltime = "2 days"'
bf wall-empty 'Walltime = ""'
bf wall-bool 'Walltime = true'
bf flags-text 'ExtraFlags = "--exclusive"'
bf args-mixed 'Arguments = ["a", 1]'
printf 'Name = "\xff\xfe"\n' >"$T/bf/latin1.toml"
printf '#!/bin/bash\n#SBATCH --job-name=fresh\nhostname\n' >"$T/fresh.sh"
printf '#!/bin/bash\n#SBATCH --job-name=run1\nhostname\n' >"$T/dup.sh"
printf '#!/bin/bash\nhostname\n' >"$T/noname.sh"
chmod -R a+rX "$T/bf" "$T/cwd" "$T"/*.sh
# Readable by root alone.
cp "$T/bf/ok.toml" "$T/secret.toml"
cp "$T/fresh.sh" "$T/secret.sh"
cp "$T/bf/ok.toml" "$T/locked/begin.toml"
chmod 600 "$T/secret.toml" "$T/secret.sh" "$T/locked/begin.toml"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  _e2e_cleanup
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# listening PID: the TCP port that process PID listens on.
listening() { ss -Hltnp | sed -nE "s/.*:([0-9]+) .*pid=$1,.*/\1/p" | head -n 1; }

# An address in use: another varlo proxy holds it.
busy=$(free_port)
PATH=$SLURM_PATH "$VARLO" proxy --addr "127.0.0.1:$busy" >"$T/holder.log" 2>&1 &
pids+=($!)
wait_for 20 "the first proxy listens" curl -s "http://127.0.0.1:$busy/targets"

# A job shell server of user nobody in a directory nobody may not write: it
# listens, but can write no token, so every login is refused.
(cd "$T/ro" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env PATH="$SLURM_PATH" "$VARLO" nest --no-command >"$T/nest.out" 2>"$T/nest.err") &
nest_pid=$!
pids+=("$nest_pid")
# shellcheck disable=SC2317
nest_listens() { [[ -n $(listening "$nest_pid") ]]; }
wait_for 20 "nobody's job shell server listens" nest_listens

# --- the table ------------------------------------------------------------------
# row STATUS WANT [SETTING...] -- ARGS...: varlo ARGS exits with STATUS and
# writes exactly WANT on standard error (the date and time that start a plain
# diagnostic line left out), and no action ran. A SETTING is IN=DIR (the
# working directory, else $T/cwd), AS=USER (run as that user), OUT=TEXT (the
# exact standard output, "time" values shown as T) or VAR=VALUE for the
# environment (PATH is $SLURM_PATH unless given).
row() {
  local want_status=$1 want=$2 dir=$T/cwd as=() want_out='' check_out=0 envs=("PATH=$SLURM_PATH")
  shift 2
  while [[ $1 != -- ]]; do
    case $1 in
      IN=*) dir=${1#IN=} ;;
      AS=*) as=(setpriv --reuid="${1#AS=}" --regid="$(id -g "${1#AS=}")" --clear-groups) ;;
      OUT=*) want_out=${1#OUT=} check_out=1 ;;
      *) envs+=("$1") ;;
    esac
    shift
  done
  shift
  local desc="${*:-(no arguments)}"
  (cd "$dir" && exec "${as[@]}" env "${envs[@]}" /usr/bin/timeout -k 5 30 "$VARLO" "$@") \
    </dev/null >"$T/out" 2>"$T/err"
  local status=$?
  expect_eq "varlo $desc: status" "$want_status" "$status"
  expect_eq "varlo $desc: stderr" "$want" \
    "$(sed -E 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ##' "$T/err")"
  if ((check_out)); then
    expect_eq "varlo $desc: stdout" "$want_out" "$(sed -E 's/"time":"[^"]*"/"time":"T"/' "$T/out")"
  fi
  expect_eq "varlo $desc: no action ran" "" "$(cat "$ACTIONS" 2>/dev/null)"
  rm -f "$ACTIONS"
}

Q="query job list: query list"
F="flag provided but not defined"
NOTINT="varlo: node ID must be an integer"
RANGE="node ID is outside the node list range"
DECODE="varlo: begin: parse beginfile: decode file"
REFUSED="ssh: connect to host login1 port 22: Connection refused"
CR=$'\r'
# proxy_out ADDR ERROR: the two log lines of a proxy that cannot listen.
proxy_out() {
  printf '{"level":"info","time":"T","message":"starting proxy server at %s"}\n' "$1"
  printf '{"level":"fatal","error":"%s","time":"T","message":"listen and serve"}' "$2"
}

# The command line itself.
row 3 "No help topic for 'frobnicate'" -- frobnicate
row 1 "varlo: $F: -bogus" -- list --bogus
row 1 "varlo: flag needs an argument: -state" -- list --state
row 1 'varlo: invalid boolean value "maybe" for -json: parse error' -- list --json=maybe
row 1 'varlo: invalid value "abc" for flag -n: parse error' -- logs -n abc run1
row 1 "varlo: flag needs an argument: -f" -- begin -f
row 1 "varlo: $F: -x" -- on -x login1 list
row 1 'varlo: invalid value "8k" for flag -p: parse error' -- port-forward -p 8k run1

# list: the batch system fails, prints garbage, a partial line or hangs up.
row 1 "varlo: list error: $Q: exectute command: exit status 1" SQ=fail -- list
row 1 "varlo: list error: query job list: convert to job list: parse exit code: parse exit code: strconv.Atoi: parsing \"\": invalid syntax" SQ=garbage -- list
row 1 "varlo: list error: query job list: convert to job list: parse node number: strconv.Atoi: parsing \"\": invalid syntax" SQ=partial -- list
row 1 "varlo: list error: $Q: exectute command: signal: killed" SQ=hangup -- list --all
row 1 "varlo: list error: $Q: exectute command: exit status 1" PATH="$PBS_PATH" QS=fail -- list
row 1 "varlo: list error: $Q: unmarshal JSON: parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'q'" PATH="$PBS_PATH" QS=garbage -- list --json
row 1 "varlo: list error: query job list: convert to job list: parsing RequestedWalltime: wrong string length" PATH="$PBS_PATH" QS=badwall -- list

# logs
row 1 "varlo: logs error: find job: job not found" -- logs nosuch
row 1 "varlo: logs error: find job: job not found" -- logs
row 1 "varlo: looking up the latest job: no jobs found" SQ=empty -- logs --latest
row 1 "varlo: logs error: execute tail: exec: \"/no/such/editor\": no such file or directory" EDITOR=/no/such/editor -- logs run1
row 1 "varlo: logs error: execute tail: exec: \"nano-nope\": executable file not found in \$PATH" EDITOR=nano-nope -- logs --err run1
row 1 "varlo: logs error: execute tail: exit status 1" EDITOR=false -- logs run1
row 1 "varlo: logs error: find job: list jobs: query list: exectute command: exit status 1" SQ=fail -- logs -f run1

# begin: the Beginfile missing, unreadable, malformed or of the wrong types.
row 1 "$DECODE: open begin.toml: no such file or directory" -- begin
row 1 "$DECODE: open $T/bf/none.toml: no such file or directory" -- begin -f "$T/bf/none.toml"
row 1 "$DECODE: read $T/bf: is a directory" -- begin -f "$T/bf"
row 1 "$DECODE: open $T/secret.toml: permission denied" AS=nobody -- begin -f "$T/secret.toml"
row 1 "$DECODE: open begin.toml: permission denied" AS=nobody IN="$T/locked" -- begin run1.toml
row 1 "$DECODE: toml: line 1: Error while parsing string: unescaped control characters other than TAB (U+0009) are explicitly prohibited" -- begin -f "$T/bf/unclosed.toml"
row 1 "$DECODE: toml: line 2: Error while parsing key-value pair: cannot redefine existing string 'Name'" -- begin -f "$T/bf/twice.toml"
row 1 "$DECODE: toml: line 2 (last key \"Nodes\"): incompatible types: TOML value has type string; destination has type integer" -- begin -f "$T/bf/nodes-text.toml"
row 1 "$DECODE: toml: line 1 (last key \"Nodes\"): incompatible types: TOML value has type float; destination has type integer" -- begin -f "$T/bf/nodes-float.toml"
row 1 "$DECODE: toml: line 1 (last key \"Walltime\"): invalid duration: \"2 days\"" -- begin -f "$T/bf/wall-blank.toml"
row 1 "$DECODE: toml: line 1 (last key \"Walltime\"): invalid duration: \"\"" -- begin -f "$T/bf/wall-empty.toml"
row 1 "$DECODE: toml: line 1 (last key \"Walltime\"): incompatible types: TOML value has type bool; destination has type time.Duration" -- begin -f "$T/bf/wall-bool.toml"
row 1 "$DECODE: toml: line 1 (last key \"ExtraFlags\"): incompatible types: TOML value has type string; destination has type slice" -- begin -f "$T/bf/flags-text.toml"
row 1 "$DECODE: toml: line 1 (last key \"Arguments\"): incompatible types: TOML value has type integer; destination has type string" -- begin -f "$T/bf/args-mixed.toml"
row 1 "$DECODE: toml: line 1: Encountered invalid utf-8 sequence" -- begin -f "$T/bf/latin1.toml"
row 1 "varlo: begin: submit job data: job with this name already exists" -- begin -f "$T/bf/dup.toml"
row 1 "varlo: begin: submit job data: job has no name" -- begin -f "$T/bf/blank.toml"
row 1 "varlo: begin: submit job data: find job: list jobs: query list: exectute command: exit status 1" SQ=fail -- begin -f "$T/bf/ok.toml" run2.toml
row 1 "varlo: begin: get job data: not implemented" PATH="$PBS_PATH" -- begin -f "$T/bf/ok.toml"

# submit
row 1 "varlo: read job data file: open : no such file or directory" -- submit
row 1 "varlo: read job data file: open $T/none.sh: no such file or directory" -- submit "$T/none.sh"
row 1 "varlo: read job data file: read $T/bf: is a directory" -- submit "$T/bf"
row 1 "varlo: read job data file: open $T/secret.sh: permission denied" AS=nobody -- submit "$T/secret.sh"
row 1 "varlo: submit: job has no name" -- submit "$T/noname.sh"
row 1 "varlo: submit: job with this name already exists" -- submit "$T/dup.sh"
row 1 "varlo: submit: find job: list jobs: query list: exectute command: signal: killed" SQ=hangup -- submit "$T/fresh.sh"
row 1 "varlo: submit: job has no name" PATH="$PBS_PATH" -- submit "$T/fresh.sh"

# cancel
row 1 "varlo: cancel error: job not found" -- cancel nosuch
row 1 "varlo: cancel error: job not found" -- stop Run1
row 1 "varlo: cancel error: job not found" -- cancel
row 1 "varlo: looking up the latest job: query job list: convert to job list: parse exit code: parse exit code: strconv.Atoi: parsing \"\": invalid syntax" SQ=garbage -- cancel --latest
row 1 "varlo: cancel error: list jobs: convert to job list: parse node number: strconv.Atoi: parsing \"\": invalid syntax" SQ=partial -- cancel run1
row 1 "varlo: cancel error: list jobs: query list: exectute command: signal: killed" SQ=hangup -- cancel run1
row 1 "varlo: cancel error: job not found" PATH="$PBS_PATH" -- cancel nosuch
row 1 "varlo: cancel error: list jobs: query list: unmarshal JSON: parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'q'" PATH="$PBS_PATH" QS=garbage -- cancel pbs1

# shell: node indices, unknown jobs, nodes without a server or refusing logins.
row 1 "$NOTINT" -- shell run1 x
row 1 "$NOTINT" -- shell run1 1.5
row 1 "$NOTINT" -- shell run1 99999999999999999999
row 1 "varlo: ssh error: $RANGE" -- shell run1 2
row 1 "varlo: ssh error: $RANGE" -- shell run1 -1
row 1 "varlo: ssh error: $RANGE" -- shell wait1
row 1 "varlo: ssh error: job not found" -- shell nosuch 0
row 1 "varlo: ssh error: list jobs: query list: exectute command: exit status 1" SQ=fail -- shell run1
row 1 "varlo: ssh error: $RANGE" PATH="$PBS_PATH" -- shell pbs1
row 1 "varlo: ssh error: connect via ssh: dial ssh: dial tcp 127.0.0.1:10272: Connection refused" AS=bin -- shell local1
row 1 "varlo: ssh error: connect via ssh: dial ssh: ssh: unable to authenticate: login refused" AS=nobody -- shell local1 0

# nest (as user daemon, so its job shell server keeps off root's port)
row 1 "varlo: nest: running command: task start: exec: \"\": executable file not found in \$PATH" AS=daemon -- nest
row 1 "varlo: nest: running command: task start: exec: \"/no/such/prog\": no such file or directory" AS=daemon -- nest /no/such/prog
row 1 "varlo: nest: waiting on the process: exit status 1" AS=daemon -- nest false
row 1 "varlo: nest: running command: executing template on argument {{.TaskID | quote}}: parse template: template: template:1: function \"quote\" not defined" AS=daemon -- nest echo '{{.TaskID | quote}}'
row 1 "varlo: nest: running command: executing template on argument {{.TaskID: parse template: template: template:1: unclosed action" AS=daemon -- nest echo '{{.TaskID'
row 1 "varlo: nest: running command: executing template on argument {{.Foo}}: execute template: template: template:1:2: executing \"template\" at <.Foo>: can't evaluate field Foo in type nest.Variables" AS=daemon -- nest echo '{{.Foo}}'

# proxy: its failure is the "fatal" log line on standard output.
row 1 "" OUT="$(proxy_out "127.0.0.1:$busy" "listen tcp 127.0.0.1:$busy: bind: address already in use")" -- proxy --addr "127.0.0.1:$busy"
row 1 "" OUT="$(proxy_out nonsense "listen tcp: address nonsense: missing port in address")" -- proxy --addr nonsense
row 1 "" OUT="$(proxy_out 127.0.0.1:99999 "listen tcp: address 99999: invalid port")" -- proxy --addr 127.0.0.1:99999
row 1 "varlo: flag needs an argument: -addr" -- proxy --addr

# on and port-forward: ssh fails, or the remote side answers badly.
row 1 "$REFUSED
varlo: varlo on remote: execute on remote: exit status 255" -- on login1 list
row 1 "varlo: varlo on remote: execute on remote: exec: \"ssh\": executable file not found in \$PATH" PATH="$T/bare" -- on login1 list
row 1 "$NOTINT" -- port-forward -p 8888 -m login1 run1 one
row 1 "varlo: port must be specified" -- port-forward -m login1 run1
row 1 "varlo: machine must be specified" -- port-forward -p 8888 run1
row 1 "$REFUSED
varlo: ssh error: list nodes on remote: execute on remote: exit status 255" -- port-forward -p 8888 -m login1 run1
row 1 "data: [Welcome to login1$CR
]
varlo: ssh error: list nodes on remote: wrong output length: 1" SSH=banner -- port-forward -p 8888 -m login1 run1
row 1 "varlo: ssh error: list nodes on remote: unmarshal JSON output: parse error at line 3, column 1: syntax error while parsing object key - unexpected end of input; expected string literal" SSH=badjson -- port-forward -p 8888 -m login1 run1
row 1 "varlo: ssh error: list nodes on remote: job not found" SSH=list -- port-forward -p 8888 -m login1 nosuch
row 1 "varlo: ssh error: $RANGE" SSH=list -- port-forward -p 8888 -m login1 run1 2

# The refused logins left their trace in the job's error file.
expect_contains "the server could not write its token" "$(cat "$T/nest.err")" \
  "write token to file: writing token file: "
check "the first proxy still serves" curl -sf "http://127.0.0.1:$busy/targets"
e2e_finish
