#!/usr/bin/env bash
# The main job of varlo on a local single-node Slurm, start to end: install
# what is missing, build, install varlo where jobs find it, start Slurm, begin
# the example job from its Beginfile, list it, show its monitoring targets,
# follow its logs until it ends, and stop everything this demo started.
# Runs as root; needs no terminal.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

say() { printf '\n==> %s\n' "$*"; }

slurm_started=""
pids=()
demo_job=""
# This Slurm tracks a job's processes by parentage, so the metrics exporter
# that the job's tasks start outlives them once they end; end the ones that
# carry our job's ID.
stop_job_exporters() {
  local pid
  [[ -n $demo_job ]] || return 0
  for pid in $(pgrep -x node_exporter || true); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "SLURM_JOB_ID=$demo_job"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
}
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [[ -n ${job_id:-} ]]; then scancel "$job_id" 2>/dev/null || true; fi
  stop_job_exporters
  if [[ -n $slurm_started ]]; then
    say "Stopping the local Slurm that this demo started"
    scripts/slurm-down.sh || status=1
  fi
  exit "$status"
}
trap cleanup EXIT

# http_get HOST PORT PATH: a plain HTTP GET without curl, printing the body.
http_get() {
  exec 3<>"/dev/tcp/$1/$2"
  printf 'GET %s HTTP/1.0\r\nHost: %s:%s\r\n\r\n' "$3" "$1" "$2" >&3
  sed '1,/^\r$/d' <&3
  exec 3<&-
}

say "Installing the Debian packages varlo needs (only those missing)"
scripts/install-deps.sh

say "Building the varlo program (build/varlo)"
scripts/build.sh --program-only

say "Installing varlo into /usr/local, where the jobs' login shells find it"
cmake --install build --prefix /usr/local >/dev/null
echo "installed $(command -v varlo)"

say "Starting a single-node Slurm on this machine"
if ! timeout 10 scontrol ping 2>/dev/null | grep -q 'is UP'; then
  slurm_started=yes
fi
scripts/slurm-up.sh
sinfo

say "The Beginfile examples/begin.toml: one node, four tasks, a step every 0.2 s"
grep -v '^#' examples/begin.toml | sed '/^$/d'

say "The job script varlo makes of it (varlo begin --dry)"
mkdir -p /tmp/varlo-demo
varlo begin -f examples/begin.toml --dry examples/run1.toml

say "Starting the job (varlo begin -f examples/begin.toml examples/run1.toml)"
varlo begin -f examples/begin.toml examples/run1.toml
job_id=$(varlo list --json | sed -n 's/.*"Name":"demo_run1","ID":"\([0-9]*\)".*/\1/p')
demo_job=$job_id
echo "the job is demo_run1, Slurm job $job_id"

say "Waiting for the job to run"
deadline=$((SECONDS + 60))
until varlo list --state r | grep -q demo_run1; do
  if ((SECONDS >= deadline)); then
    echo "demo_run1 did not start within 60 s" >&2
    squeue -j "$job_id" -t all >&2
    exit 1
  fi
  sleep 0.2
done

say "varlo list"
varlo list
say "varlo list --full"
varlo list --full

say "Monitoring targets of the running job (varlo proxy, GET /targets)"
port=19100
varlo proxy --addr "127.0.0.1:$port" >/tmp/varlo-demo/proxy.log &
pids+=($!)
for _ in $(seq 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done
http_get 127.0.0.1 "$port" /targets
echo

say "Following the job's logs until it ends (varlo logs -f demo_run1)"
varlo logs -f demo_run1 &
pids+=($!)
follower=$!
while squeue -h -j "$job_id" -o %T 2>/dev/null | grep -q .; do sleep 0.5; done
sleep 0.6  # the follower polls every 250 ms; let it print the last lines
kill "$follower" 2>/dev/null || true
wait "$follower" 2>/dev/null || true

say "Job $job_id has ended"
final_state=$(squeue -h -j "$job_id" -t all -o '%T' 2>/dev/null || true)
echo "state: ${final_state:-finished}"
lines=$(grep -c '"stream":"stdout"' /tmp/varlo-demo/demo_run1.out || true)
echo "its output file /tmp/varlo-demo/demo_run1.out holds $lines job log lines"
job_id=""
