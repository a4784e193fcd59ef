#!/usr/bin/env bash
# varlo on and port-forward through a real OpenSSH server on loopback. The
# client reaches it through a wrapper "ssh" first on PATH that adds the test's
# client configuration; the remote login shell is a wrapper that puts the
# test's programs (the built varlo, a fake squeue) in front of the PATH that
# the real login profile sets.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=tests/e2e/squeue_fake.sh
source "$(dirname "${BASH_SOURCE[0]}")/squeue_fake.sh"

[[ -x /usr/sbin/sshd ]] || fatal "openssh-server is not installed"
e2e_tmpdir
T=$E2E_TMP
mkdir -p "$T/client" "$T/remote" "$T/remote-fwd" "$T/www" /run/sshd

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ssh_port=$(free_port)

ssh-keygen -q -t ed25519 -N '' -f "$T/host_key" || fatal "host key"
ssh-keygen -q -t ed25519 -N '' -f "$T/client_key" || fatal "client key"
chmod 0600 "$T/host_key" "$T/client_key"
cp "$T/client_key.pub" "$T/authorized_keys"
printf 'testhost %s\n' "$(cut -d' ' -f1,2 "$T/host_key.pub")" >"$T/known_hosts"

# The remote login shell: the real login shell runs the command after putting
# the directories named in $T/remote_path first on PATH.
cat >"$T/loginshell" <<EOF
#!/bin/bash
[ "\$1" = -l ] && shift
[ "\$1" = -c ] || exit 64
exec /bin/bash -l -c "export PATH=\$(cat '$T/remote_path'):\\\$PATH; \$2"
EOF
chmod +x "$T/loginshell"

cat >"$T/sshd_config" <<EOF
Port $ssh_port
ListenAddress 127.0.0.1
HostKey $T/host_key
AuthorizedKeysFile $T/authorized_keys
PidFile $T/sshd.pid
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
AllowTcpForwarding yes
SetEnv SHELL=$T/loginshell
EOF

cat >"$T/ssh_config" <<EOF
Host testhost
  HostName 127.0.0.1
  Port $ssh_port
  User $(id -un)
  HostKeyAlias testhost
  IdentityFile $T/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $T/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ExitOnForwardFailure yes
EOF
cat >"$T/client/ssh" <<EOF
#!/bin/sh
exec /usr/bin/ssh -F '$T/ssh_config' "\$@"
EOF
chmod +x "$T/client/ssh"

/usr/sbin/sshd -D -e -f "$T/sshd_config" 2>"$T/sshd.log" &
sshd_pid=$!
stop_sshd() { kill "$sshd_pid" 2>/dev/null; wait "$sshd_pid" 2>/dev/null; }
trap 'stop_sshd; _e2e_cleanup' EXIT
# shellcheck disable=SC2317  # called through wait_for
sshd_up() { /usr/bin/ssh -F "$T/ssh_config" testhost true </dev/null; }
wait_for 20 "sshd accepts the test key" sshd_up || { cat "$T/sshd.log" >&2; e2e_finish; }

# The remote side finds the built varlo and a fake squeue with one running job.
varlo_dir=$(cd "$(dirname "$VARLO")" && pwd)
printf 'job1|42|R|node[07-08]|2\n' >"$T/jobs"
make_fake_squeue "$T/remote" "$T/jobs"
printf '%s:%s' "$T/remote" "$varlo_dir" >"$T/remote_path"

PATH="$T/client:$PATH"
export PATH

# --- on ----------------------------------------------------------------------
remote_out=$("$VARLO" on testhost list --json </dev/null 2>"$T/on.err")
status=$?
expect_eq "on list --json: exit status" 0 "$status"
local_out=$(PATH="$T/remote:$PATH" "$VARLO" list --json 2>&1)
expect_eq "on list --json shows the remote varlo's list" "$local_out" "$(tr -d '\r' <<<"$remote_out")"
expect_contains "remote list names the job" "$remote_out" '"Name":"job1"'

out=$("$VARLO" on testhost nosuchcommand </dev/null 2>&1)
status=$?
expect_eq "on with a remote status 3: exit status" 1 "$status"
expect_eq "on with a remote status 3: message" \
  "varlo: varlo on remote: execute on remote: exit status 3" "$(tail -n 1 <<<"$out")"
expect_contains "the remote framework's own message reaches the terminal" "$out" \
  "No help topic for 'nosuchcommand'"

out=$("$VARLO" on testhost help list </dev/null 2>&1 | tr -d '\r')
expect_contains "arguments reach the remote varlo" "$out" "list jobs"

# --- port-forward ---------------------------------------------------------------
# The test server listens on 127.0.0.2 only, so the forwarded port on 127.0.0.1
# reaches it through sshd or not at all.
port=$(free_port)
echo "served through sshd" >"$T/www/index.html"
python3 -m http.server "$port" --bind 127.0.0.2 --directory "$T/www" >/dev/null 2>&1 &
http_pid=$!
# The lookup on the remote side: a varlo that lists one job on node 127.0.0.2.
cat >"$T/remote-fwd/varlo" <<'EOF'
#!/bin/sh
[ "$1 $2" = "list --json" ] || exit 2
echo '[{"Name":"web","ID":"7","Queue":"q","State":"R","ExitCode":0,"CreationTime":"2024-01-25T21:50:01Z","Nodes":["127.0.0.9","127.0.0.2"],"NodeNumber":2,"CPUNumber":0,"CPUTime":0,"Walltime":0,"RequestedWalltime":0,"OutputFile":"","ErrorFile":"","WorkingDirectory":""}]'
EOF
chmod +x "$T/remote-fwd/varlo"
printf '%s' "$T/remote-fwd" >"$T/remote_path"

# shellcheck disable=SC2317
http_up() { curl -sf "http://127.0.0.2:$port/" >/dev/null; }
wait_for 20 "test HTTP server" http_up
"$VARLO" port-forward -p "$port" -m testhost web 1 </dev/null >"$T/fwd.out" 2>"$T/fwd.err" &
fwd_pid=$!
# shellcheck disable=SC2317
forwarded() { [[ $(curl -s "http://127.0.0.1:$port/") == "served through sshd" ]]; }
wait_for 20 "local port $port forwarded" forwarded
expect_eq "page through the forward" "served through sshd" "$(curl -s "http://127.0.0.1:$port/")"
expect_eq "forwarding line" "Forwarding port $port to 127.0.0.2:$port" \
  "$(sed -E 's#^[0-9/]{10} [0-9:]{8} ##' "$T/fwd.err" | head -n 1)"
# varlo waits for its ssh child; ending that child ends the forward.
ssh_child=$(pgrep -P "$fwd_pid" ssh | head -n 1)
[[ -n $ssh_child ]] && kill "$ssh_child"
wait "$fwd_pid"
check "the forward is closed once ssh has ended" bash -c "! curl -s http://127.0.0.1:$port/"
kill "$http_pid" 2>/dev/null
wait "$http_pid" 2>/dev/null

e2e_finish
