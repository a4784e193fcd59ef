#!/usr/bin/env bash
# Monitoring a real job: a job begun with `varlo begin` on the local Slurm runs
# node_exporter beside its task (through varlo nest); `varlo proxy` lists the
# job's node under /targets, and a real Prometheus discovers it there, scrapes
# the exporter through the proxy and reports it up. Needs the local Slurm
# (scripts/slurm-up.sh) and the build installed where jobs find it
# (cmake --install build --prefix /usr/local).
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=tests/e2e/prometheus_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/prometheus_lib.sh"
# shellcheck source=tests/e2e/slurm_jobs.sh
source "$(dirname "${BASH_SOURCE[0]}")/slurm_jobs.sh"

command -v sbatch >/dev/null || fatal "no sbatch: start the local Slurm first"
[[ -x /usr/local/bin/varlo ]] || fatal "install varlo into /usr/local first"
[[ -x /usr/local/bin/node_exporter ]] || fatal "node_exporter is not installed"
command -v prometheus >/dev/null || fatal "prometheus is not installed"
e2e_tmpdir
T=$E2E_TMP
unset HTTP_PROXY http_proxy NO_PROXY no_proxy
name=varlo-prom-e2e-$$
node=$(hostname -s)

job_id=
proxy_pid=
finish() {
  stop_prometheus
  [[ -n $proxy_pid ]] && kill "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null
  if [[ -n $job_id ]]; then
    scancel "$job_id" 2>/dev/null
    stop_job_exporters "$job_id"
  fi
  _e2e_cleanup
}
trap finish EXIT

# The example Beginfile with a name and a directory of our own, and one task
# that just runs for a minute.
mkdir -p "$T/job"
{
  sed -e '/^Name =/d' -e '/^WorkingDirectory =/d' -e '/^TasksPerNode =/d' \
    -e '/^Executable =/d' -e '/^Arguments = \[/,/^\]/d' "$SRC/examples/begin.toml"
  printf 'Name = "%s"\nWorkingDirectory = "%s"\nTasksPerNode = 1\n' "$name" "$T/job"
  printf 'Executable = "sleep"\nArguments = ["60"]\n'
} >"$T/begin.toml"

submitted=$(cd "$T" && "$VARLO" begin 2>&1)
job_id=$(sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p' <<<"$submitted")
[[ -n $job_id ]] || fatal "varlo begin submitted no job: $submitted"

# shellcheck disable=SC2317
running() { [[ $(job_state "$job_id") == RUNNING ]]; }
wait_for 60 "job $job_id runs" running || e2e_finish

# The task's varlo nest starts node_exporter once the node's job shell server
# listens.
# shellcheck disable=SC2317
exporter_answers() { curl -sf "http://$node:9100/metrics" | grep -q '^node_exporter_build_info'; }
wait_for 30 "node_exporter answers on $node:9100" exporter_answers
# shellcheck disable=SC2317
our_exporter() {
  local pid
  for pid in $(pgrep -x node_exporter) $(pgrep -x prometheus-node); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "SLURM_JOB_ID=$job_id" && return 0
  done
  return 1
}
if ! our_exporter; then
  # Only one exporter can hold port 9100; one of another job serves as well.
  printf 'note: port 9100 is held by an exporter this job did not start\n'
fi

proxy_port=$(free_port)
"$VARLO" proxy --addr "127.0.0.1:$proxy_port" >"$T/proxy.log" 2>&1 &
proxy_pid=$!
# shellcheck disable=SC2317
proxy_up() { curl -sf "http://127.0.0.1:$proxy_port/targets" >/dev/null; }
wait_for 20 "varlo proxy" proxy_up

# Other jobs of this user may run beside ours: look at our group only.
targets=$(curl -s -D "$T/headers" "http://127.0.0.1:$proxy_port/targets")
expect_contains "/targets is JSON" "$(tr -d '\r' <"$T/headers")" "Content-Type: application/json"
expect_eq "/targets lists the job's node" "{\"labels\":{\"varlo_job\":\"$name\"},\"targets\":[\"$node:9100\"]}" \
  "$(python3 -c '
import json, sys
for group in json.loads(sys.argv[1]):
    if group["labels"].get("varlo_job") == sys.argv[2]:
        print(json.dumps(group, separators=(",", ":")))' "$targets" "$name")"

start_prometheus "$T" "$proxy_port"
# shellcheck disable=SC2317
target_up() { target_health | grep -qx "$name $node:9100 up "; }
# Discovery hands targets to the scraper every 5 s; the bound is generous.
if ! wait_for 40 "Prometheus reports $node:9100 of the job up" target_up; then
  printf 'targets as Prometheus sees them:\n%s\n' "$(target_health)" >&2
fi
# The samples came through the proxy, with the label from /targets.
label=$(curl -s "http://127.0.0.1:$PROM_PORT/api/v1/query" \
  --data-urlencode "query=node_exporter_build_info{varlo_job=\"$name\"}" |
  python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print(r[0]["metric"]["instance"] if r else "none")')
expect_eq "scraped samples carry the job's label" "$node:9100" "$label"
check "the proxy is still serving" curl -sf "http://127.0.0.1:$proxy_port/targets"
stop_prometheus

# Cancelled by ID: another job of the same name could not be hit.
check "scancel $job_id" scancel "$job_id"
# shellcheck disable=SC2317
gone() { [[ $(job_state "$job_id") != RUNNING ]]; }
wait_for 30 "job $job_id ends" gone
stop_job_exporters "$job_id"
job_id=
e2e_finish
