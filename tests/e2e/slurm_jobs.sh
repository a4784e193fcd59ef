# shellcheck shell=bash
# Helpers for suites that run jobs on the local Slurm. Source it, then:
#
#   stop_job_exporters JOB_ID    ends the node_exporter processes that job
#                                started: they outlive the tasks where Slurm
#                                tracks processes by parentage
#                                (proctrack/linuxproc, as here)
#   job_state JOB_ID             the job's state as squeue prints it (%T), also
#                                for finished jobs
#   job_pids JOB_ID NAME...      the PIDs of the processes with one of these
#                                names that run in that job

job_pids() {
  local job=$1 pid
  shift
  for pid in $(pgrep -d ' ' -x "$(IFS='|'; echo "$*")"); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "SLURM_JOB_ID=$job"; then
      echo "$pid"
    fi
  done
}

stop_job_exporters() {
  local pid
  for pid in $(job_pids "$1" node_exporter prometheus-node); do kill "$pid"; done
}

job_state() { squeue -h -j "$1" -t all -o %T; }
