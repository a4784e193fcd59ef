#!/usr/bin/env bash
# Latency of "/targets" for one job of 1,000 nodes, against the squeue query
# alone, measured in the same run by the same client (one Python process: it
# runs the fake squeue as the driver does, and asks /targets over one kept-alive
# connection). Prints the medians and their ratio; the goal is <= 1.5.
#
#   bench/targets.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-200}
# shellcheck source=tests/e2e/squeue_fake.sh
source "$root/tests/e2e/squeue_fake.sh"

tmp=$(mktemp -d)
proxy_pid=
cleanup() {
  # The proxy ends by the signal; that is no failure of the benchmark.
  if [[ -n $proxy_pid ]] && kill "$proxy_pid" 2>/dev/null; then wait "$proxy_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/bin"
printf 'big|1|R|node[0001-1000]|1000\n' >"$tmp/jobs"
make_fake_squeue "$tmp/bin" "$tmp/jobs"
export PATH="$tmp/bin:$PATH"
unset HTTP_PROXY http_proxy

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/varlo" proxy --addr "127.0.0.1:$port" >"$tmp/proxy.log" 2>&1 &
proxy_pid=$!

python3 - "$port" "$rounds" <<'EOF'
import http.client, os, statistics, subprocess, sys, time
port, rounds = int(sys.argv[1]), int(sys.argv[2])
fields = ",".join(f"{n}:16384" for n in ["Name", "JobID", "Partition", "StateCompact", "exit_code",
    "SubmitTime", "NodeList", "NumNodes", "TimeUsed", "TimeLimit", "STDOUT", "STDERR", "WorkDir"])
argv = ["squeue", "--noheader", "-O", "," + fields, "-u", str(os.getuid())]
for _ in range(50):
    try:
        http.client.HTTPConnection("127.0.0.1", port, timeout=5).request("GET", "/")
        break
    except OSError:
        time.sleep(0.1)
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
def targets():
    conn.request("GET", "/targets")
    r = conn.getresponse()
    body = r.read()
    assert r.status == 200, (r.status, body)
    return body
body = targets()
assert body.count(b":9100") == 1000, body[:200]
def squeue():
    subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=True)
q, t = [], []
for _ in range(rounds):  # interleaved, so both see the same machine load
    a = time.perf_counter(); squeue(); q.append(time.perf_counter() - a)
    a = time.perf_counter(); targets(); t.append(time.perf_counter() - a)
mq, mt = statistics.median(q), statistics.median(t)
print(f"rounds {rounds}; body {len(body)} bytes")
print(f"squeue alone: median {mq*1e3:.2f} ms")
print(f"/targets:     median {mt*1e3:.2f} ms")
print(f"ratio {mt/mq:.2f} (goal <= 1.5)")
EOF
