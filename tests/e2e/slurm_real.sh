#!/usr/bin/env bash
# submit and cancel against the local Slurm (scripts/slurm-up.sh): a job file
# is queued and runs, its name cannot be submitted twice while it is queued,
# and cancelling it by name takes it out of the queue.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_tmpdir

name=varlo-real-$$-$RANDOM
cat >"$E2E_TMP/job.sh" <<EOF
#!/bin/bash -l
#SBATCH -J $name
#SBATCH -o $E2E_TMP/%x-%j.out
#SBATCH --time=5:00
echo "running \$SLURM_JOB_ID"
sleep 300
EOF


job_id() { squeue -h -n "$name" -o %i; }
# shellcheck disable=SC2317  # called through wait_for
job_state() { squeue -h -n "$name" -o %t; }
# shellcheck disable=SC2317
running() { [[ $(job_state) == R && -s $E2E_TMP/$name-$(job_id).out ]]; }
# shellcheck disable=SC2317
gone() { [[ -z $(job_id) ]]; }

# shellcheck disable=SC2317  # called from the EXIT trap
cleanup_job() {
  local id
  id=$(job_id)
  [[ -n $id ]] && scancel "$id"
}
trap 'cleanup_job; _e2e_cleanup' EXIT

run submit "$E2E_TMP/job.sh"
expect_eq "submit: status" 0 "$status"
expect_contains "submit: sbatch's own message reaches the user" "$out" "Submitted batch job"
id=$(job_id)
[[ -n $id ]] || fatal "the submitted job is not in squeue"
expect_eq "submit: sbatch's job is the queued one" "Submitted batch job $id" "$out"

if wait_for 60 "job $id runs" running; then
  expect_eq "job output" "running $id" "$(head -n 1 "$E2E_TMP/$name-$id.out")"
fi

# The driver reads real squeue's full-width lines.
count=$("$(dirname "$VARLO")/slurm_list_bench")
check "the driver lists the running job" test "${count:-0}" -ge 1

run submit "$E2E_TMP/job.sh"
expect_eq "second submit: status" 1 "$status"
expect_eq "second submit: refused" "varlo: submit: job with this name already exists" "$err"
expect_eq "second submit: still one job of that name" "$id" "$(job_id)"

run cancel "$name"
expect_eq "cancel: status" 0 "$status"
expect_eq "cancel: plain log line" "cancelled $name ($id)" \
  "$(sed -E 's|^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ||' <<<"$err")"
wait_for 60 "cancelled job $id leaves squeue" gone

run cancel nosuch
expect_eq "cancel nosuch: status" 1 "$status"
expect_eq "cancel nosuch: message" "varlo: cancel error: job not found" "$err"

e2e_finish
