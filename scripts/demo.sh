#!/usr/bin/env bash
# Shows varlo on a local single-node Slurm: installs what is missing, builds,
# installs varlo into /usr/local, starts Slurm, runs a job, and stops what it
# started. Runs as root; needs no terminal.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

say() { printf '\n==> %s\n' "$*"; }

slurm_started=""
work=$(mktemp -d /tmp/varlo-demo.XXXXXX)
cleanup() {
  local status=$?
  if [[ -n $slurm_started ]]; then
    say "Stopping the local Slurm that this demo started"
    scripts/slurm-down.sh || status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

say "Installing the Debian packages varlo needs (only those missing)"
scripts/install-deps.sh

say "Building varlo (build/)"
scripts/build.sh --no-asan

say "Installing varlo into /usr/local, where jobs find it"
cmake --install build --prefix /usr/local >/dev/null
echo "installed $(command -v varlo)"

say "Starting a single-node Slurm on this machine"
if ! timeout 10 scontrol ping 2>/dev/null | grep -q 'is UP'; then
  slurm_started=yes
fi
scripts/slurm-up.sh
sinfo

say "varlo --help"
varlo --help

say "Submitting a small job with sbatch"
job_id=$(sbatch --parsable --job-name=varlo-demo --output="$work/demo.out" --chdir="$work" <<'EOF'
#!/bin/bash -l
echo "hello from job $SLURM_JOB_ID on $(hostname -s)"
echo "varlo inside the job: $(command -v varlo)"
EOF
)
job_id=${job_id%%;*}
echo "submitted job $job_id"

say "Waiting for job $job_id to finish"
deadline=$((SECONDS + 60))
state=""
while :; do
  state=$(squeue -h -j "$job_id" -t all -o %T)
  case $state in
    COMPLETED | FAILED | CANCELLED | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY | BOOT_FAIL | DEADLINE)
      break ;;
  esac
  if ((SECONDS >= deadline)); then
    echo "job $job_id did not finish within 60 s (state: ${state:-unknown})" >&2
    exit 1
  fi
  sleep 0.5
done
echo "job $job_id is $state"
squeue -j "$job_id" -t all

say "Output of job $job_id ($work/demo.out)"
cat "$work/demo.out"
[[ $state == COMPLETED ]]
