#!/usr/bin/env bash
# varlo against the PBS simulator (tests/e2e/pbs-sim): submission and
# cancellation as a user meets them, with the tools' calls recorded.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_tmpdir
export PBS_SIM_DIR=$E2E_TMP/sim
export PBS_SIM_USER=alice
fake_path "$SRC/tests/e2e/pbs-sim"
cd "$E2E_TMP" || fatal "cd $E2E_TMP"

# run_varlo ARGS...: sets $out, $err and $status of one varlo run.
run_varlo() {
  "$VARLO" "$@" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr"
  status=$?
  out=$(cat "$E2E_TMP/stdout")
  err=$(cat "$E2E_TMP/stderr")
}
calls() { cat "$PBS_SIM_DIR/calls" 2>/dev/null; }
reset_calls() { rm -f "$PBS_SIM_DIR/calls"; }
# The date and time that start a plain diagnostic line, as a pattern.
diag='[0-9][0-9][0-9][0-9]/[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] '

# --- no jobs at all: the document has no "Jobs" key -------------------------
run_varlo cancel anything
expect_eq "cancel on an empty server: status" 1 "$status"
expect_eq "cancel on an empty server: message" "varlo: cancel error: job not found" "$err"

# --- submit ------------------------------------------------------------------
bob_test=$(pbs-sim add test Q bob@login2)
printf '#!/bin/bash\n#PBS -N test\n#PBS -l walltime=00:10:00\nhostname\n' >test.pbs
reset_calls
run_varlo submit test.pbs
expect_eq "submit over another user's queued job: status" 1 "$status"
expect_eq "submit over another user's queued job: message" \
  "varlo: submit: job with this name already exists" "$err"
expect_eq "submit over another user's queued job: only qstat ran" "qstat -f -F json" "$(calls)"

printf '#!/bin/bash\n#SBATCH -J test\nhostname\n' >slurm.sh
reset_calls
run_varlo submit slurm.sh
expect_eq "submit without a #PBS -N line" "varlo: submit: job has no name" "$err"
expect_eq "submit without a #PBS -N line: nothing ran" "" "$(calls)"

printf '#!/bin/bash\n#PBS -N fresh\n#PBS -l walltime=00:10:00\nhostname\n' >fresh.pbs
reset_calls
run_varlo submit fresh.pbs
expect_eq "submit of a new name: status" 0 "$status"
fresh_id=$out
expect_eq "submit of a new name: qsub's answer reaches the user" "4861.pbs01" "$fresh_id"
expect_eq "submit of a new name: calls" "qstat -f -F json
qsub" "$(calls)"
expect_eq "qsub got the file on standard input" "$(cat fresh.pbs)" \
  "$(cat "$PBS_SIM_DIR/jobs/4861.script")"
run_varlo submit fresh.pbs
expect_eq "the submitted job now blocks its name" \
  "varlo: submit: job with this name already exists" "$err"

# --- cancel --------------------------------------------------------------------
pbs-sim run "$fresh_id"
reset_calls
run_varlo cancel fresh
expect_eq "cancel of a running job: status" 0 "$status"
expect_eq "cancel of a running job: calls" "qstat -f -F json
qsig -s SIGTERM $fresh_id" "$(calls)"
[[ $err =~ ^${diag}cancelled\ fresh\ \($fresh_id\)$ ]]
expect_eq "cancel of a running job: the plain log line ($err)" 0 "$?"

queued=$(pbs-sim add sweep Q alice@login1)
reset_calls
run_varlo stop sweep
expect_eq "cancel of a queued job: status" 0 "$status"
expect_eq "cancel of a queued job: calls" "qstat -f -F json
qdel -x $queued" "$(calls)"
run_varlo cancel sweep
expect_eq "the deleted job is gone" "varlo: cancel error: job not found" "$err"

# bob's job named test: varlo tries it as well, PBS refuses.
reset_calls
run_varlo cancel test
expect_eq "refused qdel: status" 1 "$status"
expect_eq "refused qdel: calls" "qstat -f -F json
qdel -x $bob_test" "$(calls)"
expect_eq "refused qdel: PBS's message, then varlo's" "qdel: Unauthorized Request  $bob_test
varlo: cancel error: execute qsig: exit status 159" "$err"

# Two jobs of one name: both are treated, the running one with qsig.
a=$(pbs-sim add twin Q alice@login1)
b=$(pbs-sim add twin Q alice@login1)
pbs-sim run "$b"
reset_calls
run_varlo cancel twin
expect_eq "cancel of two jobs of one name: status" 0 "$status"
# In whichever order the listing gives them.
expect_eq "cancel of two jobs of one name: calls" "qstat -f -F json
qdel -x $a
qsig -s SIGTERM $b" "$(head -n 1 <(calls); tail -n +2 <(calls) | sort)"
expect_eq "cancel of two jobs of one name: two log lines" 2 "$(grep -c "cancelled twin" <<<"$err")"

# --- what the simulator itself answers (the cases varlo relies on) ------------
qsig -s SIGTERM "$bob_test" 2>"$E2E_TMP/qsig.err"
expect_eq "simulator: qsig of another user's job" 159 "$?"
own=$(pbs-sim add idle Q alice@login1)
qsig -s SIGTERM "$own" 2>"$E2E_TMP/qsig.err"
expect_eq "simulator: qsig of a job that is not running: status" 168 "$?"
expect_eq "simulator: qsig of a job that is not running: message" \
  "qsig: Request invalid for state of job $own" "$(cat "$E2E_TMP/qsig.err")"
qdel -x 9999.pbs01 2>"$E2E_TMP/qdel.err"
expect_eq "simulator: qdel of an unknown job: status" 153 "$?"
expect_eq "simulator: qdel of an unknown job: message" "$(cat "$SRC/tests/fixtures/pbs/qdel-unknown-job.stderr")" \
  "$(cat "$E2E_TMP/qdel.err")"

e2e_finish
