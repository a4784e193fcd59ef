#!/usr/bin/env bash
# The local Slurm (scripts/slurm-up.sh) runs a batch job the way the real-system
# suites rely on: a script from standard input, output into a chosen file, a
# login shell inside the job, and the finished job still visible to squeue.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_tmpdir
out=$E2E_TMP/smoke.out

job_id=$(sbatch --parsable --job-name=varlo-smoke --output="$out" --chdir="$E2E_TMP" <<'EOF'
#!/bin/bash -l
echo "smoke job $SLURM_JOB_ID"
echo "name $SLURM_JOB_NAME"
echo "path :$PATH:"
EOF
) || fatal "sbatch failed"
job_id=${job_id%%;*}
[[ $job_id =~ ^[0-9]+$ ]] || fatal "sbatch printed no job id: $job_id"

job_state() { squeue -h -j "$job_id" -t all -o %T; }
# shellcheck disable=SC2317  # called through wait_for
finished() { [[ $(job_state) == COMPLETED ]]; }
if ! wait_for 60 "job $job_id completes" finished; then
  printf 'last state of job %s: %s\n' "$job_id" "$(job_state)" >&2
  e2e_finish
fi

expect_eq "state of the finished job" COMPLETED "$(job_state)"
got=$(cat "$out" 2>&1)
expect_eq "first lines of the job output" "smoke job $job_id
name varlo-smoke" "$(head -n 2 <<<"$got")"
# Jobs find the installed varlo because their login shell sets the default PATH.
expect_contains "login PATH inside the job" "$(grep ^path <<<"$got")" ":/usr/local/bin:"

e2e_finish
