#!/usr/bin/env bash
# A real Prometheus discovers the nodes of the user's job through
# "varlo proxy"'s /targets and scrapes node_exporter through the same proxy.
# The batch system is a fake squeue with one running job on node 127.0.0.1.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=tests/e2e/squeue_fake.sh
source "$(dirname "${BASH_SOURCE[0]}")/squeue_fake.sh"
# shellcheck source=tests/e2e/prometheus_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/prometheus_lib.sh"

command -v prometheus >/dev/null || fatal "prometheus is not installed"
[[ -x /usr/local/bin/node_exporter ]] || fatal "node_exporter is not installed"
e2e_tmpdir
T=$E2E_TMP
mkdir -p "$T/bin"
unset HTTP_PROXY http_proxy NO_PROXY no_proxy

pids=()
cleanup() {
  stop_prometheus
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  _e2e_cleanup
}
trap cleanup EXIT

printf 'run1|42|R|127.0.0.1|1\n' >"$T/jobs"
make_fake_squeue "$T/bin" "$T/jobs"
fake_path "$T/bin"

# Targets are NODE:9100, so node_exporter must answer there; one that already
# listens on 9100 serves as well.
if ! curl -sf http://127.0.0.1:9100/metrics >/dev/null; then
  /usr/local/bin/node_exporter --web.listen-address=127.0.0.1:9100 >"$T/node_exporter.log" 2>&1 &
  pids+=($!)
fi
# shellcheck disable=SC2317
exporter_up() { curl -sf http://127.0.0.1:9100/metrics >/dev/null; }
wait_for 20 "node_exporter on 127.0.0.1:9100" exporter_up

proxy_port=$(free_port)
"$VARLO" proxy --addr "127.0.0.1:$proxy_port" >"$T/proxy.log" 2>&1 &
proxy_pid=$!
pids+=("$proxy_pid")
# shellcheck disable=SC2317
proxy_up() { curl -s "http://127.0.0.1:$proxy_port/targets" >/dev/null; }
wait_for 20 "varlo proxy" proxy_up

expect_eq "/targets lists the job's node" '[{"labels":{"varlo_job":"run1"},"targets":["127.0.0.1:9100"]}]' \
  "$(curl -s "http://127.0.0.1:$proxy_port/targets")"

start_prometheus "$T" "$proxy_port"

# shellcheck disable=SC2317
target_up() { [[ $(target_health) == "run1 127.0.0.1:9100 up "* ]]; }
# Discovery hands targets to the scraper every 5 s; the bound is generous.
wait_for 30 "Prometheus reports the job's node up" target_up
expect_eq "target health" "run1 127.0.0.1:9100 up " "$(target_health)"
# The scraped samples came through the proxy.
up=$(curl -s "http://127.0.0.1:$PROM_PORT/api/v1/query?query=node_exporter_build_info" |
  python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print(r[0]["metric"].get("varlo_job") if r else "none")')
expect_eq "node_exporter samples carry the varlo_job label" run1 "$up"
check "the proxy is still serving" curl -sf "http://127.0.0.1:$proxy_port/targets"

stop_prometheus
e2e_finish
