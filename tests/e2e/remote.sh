#!/usr/bin/env bash
# varlo on and port-forward against a fake ssh that records its arguments and
# plays the remote side's output.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_tmpdir
fakes=$E2E_TMP/bin
mkdir -p "$fakes"
calls=$E2E_TMP/calls
# The fake prints $E2E_TMP/remote.out for the lookup (-tt) and exits with the
# status in $E2E_TMP/remote.status.
cat >"$fakes/ssh" <<EOF
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >>'$calls'
echo -- >>'$calls'
if [ "\$1" = -tt ] && [ -f '$E2E_TMP/remote.out' ]; then cat '$E2E_TMP/remote.out'; fi
exit \$(cat '$E2E_TMP/remote.status' 2>/dev/null || echo 0)
EOF
chmod +x "$fakes/ssh"
fake_path "$fakes"

reset() { rm -f "$calls" "$E2E_TMP/remote.out" "$E2E_TMP/remote.status"; }
# Diagnostic lines start with "YYYY/MM/DD HH:MM:SS "; compare what follows.
strip_dates() { sed -E 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ##'; }

# --- on ----------------------------------------------------------------------
reset
"$VARLO" on login1 list --json >/dev/null 2>&1
expect_eq "on: exit status" 0 $?
expect_eq "on: ssh arguments" "-tt
-q
login1
\$SHELL -l -c 'varlo list --json'
--" "$(cat "$calls")"

reset
"$VARLO" on login1 >/dev/null 2>&1
expect_eq "on without arguments" "-tt
-q
login1
\$SHELL -l -c 'varlo '
--" "$(cat "$calls")"

reset
"$VARLO" on login1 begin "my run.toml" >/dev/null 2>&1
expect_eq "on: an argument with a blank stays one word" \
  "\$SHELL -l -c 'varlo begin '\\''my run.toml'\\'''" "$(sed -n 4p "$calls")"

reset
echo 3 >"$E2E_TMP/remote.status"
out=$("$VARLO" on login1 list 2>&1)
status=$?
expect_eq "on: remote status 3 fails" 1 "$status"
expect_eq "on: remote status 3 message" "varlo: varlo on remote: execute on remote: exit status 3" "$out"

# --- port-forward -------------------------------------------------------------
job_list='[{"Name":"job1","ID":"11","Queue":"q","State":"R","ExitCode":0,"CreationTime":"2024-01-25T21:50:01Z","Nodes":["node07","node08"],"NodeNumber":2,"CPUNumber":2,"CPUTime":0,"Walltime":0,"RequestedWalltime":0,"OutputFile":"","ErrorFile":"","WorkingDirectory":"/w"}]'

reset
printf 'Last login: today\r\nvarlo\r\n%s\r\n' "$job_list" >"$E2E_TMP/remote.out"
err=$("$VARLO" port-forward -p 8888 -m login1 job1 1 2>&1 >/dev/null)
expect_eq "port-forward: exit status" 0 $?
expect_eq "port-forward: diagnostic line" "Forwarding port 8888 to node08:8888" \
  "$(strip_dates <<<"$err")"
expect_eq "port-forward: lookup then forward" "-tt
-q
login1
\$SHELL -l -c 'echo varlo; varlo list --json'
--
-N
-q
-L 8888:node08:8888
login1
--" "$(cat "$calls")"

reset
printf 'varlo\r\n%s\r\n' "$job_list" >"$E2E_TMP/remote.out"
out=$("$VARLO" port-forward -p 8888 -m login1 job1 2 2>&1)
expect_eq "port-forward: index 2 of two nodes fails" 1 $?
expect_eq "port-forward: index range message" \
  "varlo: ssh error: node ID is outside the node list range" "$out"
expect_eq "port-forward: no forward after a range error" 5 "$(wc -l <"$calls")"

reset
printf 'varlo\r\n%s\r\n' "$job_list" >"$E2E_TMP/remote.out"
out=$("$VARLO" port-forward -p 8888 -m login1 nojob 2>&1)
expect_eq "port-forward: unknown job" "varlo: ssh error: list nodes on remote: job not found" "$out"

reset
printf 'Welcome, varlo users!\r\nvarlo\r\n%s\r\n' "$job_list" >"$E2E_TMP/remote.out"
out=$("$VARLO" port-forward -p 8888 -m login1 job1 2>&1)
expect_eq "port-forward: banner with the marker fails" 1 $?
expect_contains "port-forward: banner with the marker" "$out" \
  "varlo: ssh error: list nodes on remote: unmarshal JSON output: "

reset
printf 'bash: line 1: profile broken\r\n' >"$E2E_TMP/remote.out"
out=$("$VARLO" port-forward -p 8888 -m login1 job1 2>&1)
expect_eq "port-forward: no marker fails" 1 $?
expect_eq "port-forward: no marker" "data: [bash: line 1: profile broken
]
varlo: ssh error: list nodes on remote: wrong output length: 1" "$(strip_dates <<<"$out" | tr -d '\r')"

reset
echo 255 >"$E2E_TMP/remote.status"
out=$("$VARLO" port-forward -p 8888 -m login1 job1 2>&1)
expect_eq "port-forward: ssh failure" \
  "varlo: ssh error: list nodes on remote: execute on remote: exit status 255" "$out"

e2e_finish
