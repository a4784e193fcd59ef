#!/usr/bin/env bash
# "varlo proxy" under load: 64 connections for 10 s against /targets while
# half of the batch-system queries fail, then against proxied requests. The
# server must stay up, answer only 200 or 500, and give back every descriptor.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=tests/e2e/squeue_fake.sh
source "$(dirname "${BASH_SOURCE[0]}")/squeue_fake.sh"

command -v wrk >/dev/null || fatal "wrk is not installed"
e2e_tmpdir
T=$E2E_TMP
mkdir -p "$T/bin" "$T/www"
unset HTTP_PROXY http_proxy NO_PROXY no_proxy

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  _e2e_cleanup
}
trap cleanup EXIT

printf 'run1|42|R|node[01-08]|8\n' >"$T/jobs"
make_fake_squeue "$T/bin" "$T/jobs" 2
fake_path "$T/bin"

proxy_port=$(free_port)
"$VARLO" proxy --addr "127.0.0.1:$proxy_port" >"$T/proxy.log" 2>&1 &
proxy_pid=$!
pids+=("$proxy_pid")
# shellcheck disable=SC2317
proxy_up() { curl -s -o /dev/null "http://127.0.0.1:$proxy_port/targets"; }
wait_for 20 "varlo proxy" proxy_up
fd_count() { find "/proc/$proxy_pid/fd" -mindepth 1 -maxdepth 1 | wc -l; }
idle_fds=$(fd_count)

# wrk exits 0 whatever the answers were: read its counts instead.
# Prints "TOTAL NON2XX SOCKET_ERRORS".
wrk_counts() {
  awk '/requests in/ {total=$1}
       /Non-2xx or 3xx responses:/ {bad=$5}
       /Socket errors:/ {gsub(",", ""); errs=$4+$6+$8+$10}
       END {printf "%d %d %d\n", total, bad, errs}' "$1"
}

wrk -c 64 -t 4 -d 30s "http://127.0.0.1:$proxy_port/targets" >"$T/wrk-targets.txt" 2>&1
read -r total bad errs < <(wrk_counts "$T/wrk-targets.txt")
check "/targets load: requests were answered" test "$total" -gt 0
check "/targets load: about half the answers are 500 ($bad of $total)" \
  test "$bad" -gt 0 -a "$bad" -lt "$total"
check "/targets load: the server is up" kill -0 "$proxy_pid"
codes=$(for _ in $(seq 1 20); do curl -s -o /dev/null -w '%{http_code}\n' "http://127.0.0.1:$proxy_port/targets"; done | sort -u | tr '\n' ' ')
expect_eq "/targets answers only 200 or 500" "200 500 " "$codes"
expect_eq "failed queries are logged" "" \
  "$(grep -v '"message":"query job list"\|"message":"starting proxy server at' "$T/proxy.log" | head -n 3)"

# Proxied requests to a local web server.
web_port=$(free_port)
head -c 4096 /dev/urandom >"$T/www/blob"
python3 -m http.server "$web_port" --bind 127.0.0.1 --directory "$T/www" >/dev/null 2>&1 &
pids+=($!)
# shellcheck disable=SC2317
web_up() { curl -sf "http://127.0.0.1:$web_port/blob" >/dev/null; }
wait_for 20 "test web server" web_up
cat >"$T/proxied.lua" <<EOF
wrk.path = "http://127.0.0.1:$web_port/blob"
EOF
wrk -c 64 -t 4 -d 30s -s "$T/proxied.lua" "http://127.0.0.1:$proxy_port" >"$T/wrk-proxied.txt" 2>&1
read -r total bad errs < <(wrk_counts "$T/wrk-proxied.txt")
check "proxied load: requests were answered" test "$total" -gt 0
check "proxied load: the server is up" kill -0 "$proxy_pid"
check "the page still comes through the proxy" \
  bash -c "curl -s -x http://127.0.0.1:$proxy_port http://127.0.0.1:$web_port/blob | cmp -s - '$T/www/blob'"

# Connections that wrk left are closed by now or shortly; descriptors return
# to the idle count.
# shellcheck disable=SC2317
fds_idle() { (($(fd_count) <= idle_fds)); }
wait_for 20 "open descriptors back to $idle_fds" fds_idle
expect_eq "open descriptors after the load" "$idle_fds" "$(fd_count)"
e2e_finish
