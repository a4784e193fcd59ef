# shellcheck shell=bash
# A real Prometheus that discovers targets through "varlo proxy"'s /targets and
# scrapes them through the same proxy. Source it after lib.sh, then:
#
#   free_port                    prints a free TCP port on 127.0.0.1
#   start_prometheus DIR PROXY   writes DIR/prometheus.yml (http_sd_configs on
#                                http://127.0.0.1:PROXY/targets, refreshed every
#                                second, proxy_url the proxy) and starts
#                                Prometheus with DIR/tsdb; sets PROM_PORT and
#                                PROM_PID
#   target_health                one line per active target: "VARLO_JOB INSTANCE
#                                HEALTH LAST_ERROR"
#   stop_prometheus              POST /-/quit and wait for it to end

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

PROM_PORT=
PROM_PID=

start_prometheus() {
  local dir=$1 proxy_port=$2
  command -v prometheus >/dev/null || fatal "prometheus is not installed"
  mkdir -p "$dir/tsdb"
  PROM_PORT=$(free_port)
  cat >"$dir/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: varlo
    scrape_interval: 1s
    scrape_timeout: 1s
    proxy_url: http://127.0.0.1:$proxy_port
    http_sd_configs:
      - url: http://127.0.0.1:$proxy_port/targets
        refresh_interval: 1s
YAML
  prometheus --config.file="$dir/prometheus.yml" --storage.tsdb.path="$dir/tsdb" \
    --web.listen-address="127.0.0.1:$PROM_PORT" --web.enable-lifecycle >"$dir/prometheus.log" 2>&1 &
  PROM_PID=$!
}

target_health() {
  curl -s "http://127.0.0.1:$PROM_PORT/api/v1/targets" | python3 -c '
import json, sys
for t in json.load(sys.stdin)["data"]["activeTargets"]:
    print(t["labels"].get("varlo_job", "-"), t["labels"].get("instance"), t["health"], t.get("lastError", ""))'
}

stop_prometheus() {
  [[ -n $PROM_PID ]] || return 0
  curl -s -X POST "http://127.0.0.1:$PROM_PORT/-/quit" >/dev/null
  wait "$PROM_PID" 2>/dev/null
  PROM_PID=
}
