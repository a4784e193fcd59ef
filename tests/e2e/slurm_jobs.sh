# shellcheck shell=bash
# Helpers for suites that run jobs on the local Slurm. Source it, then:
#
#   stop_job_exporters JOB_ID    ends the node_exporter processes that job
#                                started: they outlive the tasks where Slurm
#                                tracks processes by parentage
#                                (proctrack/linuxproc, as here)
#   job_state JOB_ID             the job's state as squeue prints it (%T), also
#                                for finished jobs

stop_job_exporters() {
  local pid
  for pid in $(pgrep -x node_exporter) $(pgrep -x prometheus-node); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "SLURM_JOB_ID=$1"; then
      kill "$pid"
    fi
  done
}

job_state() { squeue -h -j "$1" -t all -o %T; }
