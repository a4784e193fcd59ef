#!/usr/bin/env bash
# Stops the Slurm daemons that scripts/slurm-up.sh started, by the PIDs it
# recorded, in reverse order of start. Daemons started by anyone else are left
# running. Idempotent: with nothing of ours running it only says so.
set -euo pipefail
# shellcheck source=scripts/slurm-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/slurm-lib.sh"

# stop NAME PIDFILE: TERM, then KILL after 30 s.
stop() {
  local name=$1 record=$STATE_DIR/$1.pid pid
  pid=$(pid_in "$record")
  if [[ -z $pid ]]; then
    local other
    other=$(daemon_pid "$name" "$2")
    if [[ -n $other ]]; then
      say "$name (pid $other) was not started by slurm-up.sh; leaving it"
    else
      say "$name is not running"
    fi
    return 0
  fi
  if ! alive "$pid" "$name"; then
    say "$name (pid $pid) already stopped"
    rm -f "$record"
    return 0
  fi
  say "stopping $name (pid $pid)"
  kill -TERM "$pid" 2>/dev/null || true
  local deadline=$((SECONDS + 30))
  while alive "$pid" "$name"; do
    if ((SECONDS >= deadline)); then
      say "$name (pid $pid) ignored TERM for 30 s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
      deadline=$((SECONDS + 30))
    fi
    sleep 0.1
  done
  rm -f "$record"
}

[[ $(id -u) -eq 0 ]] || { say "error: must run as root" >&2; exit 1; }
stop slurmd "$SLURMD_PIDFILE"
stop slurmctld "$CTLD_PIDFILE"
stop munged "$MUNGE_PIDFILE"
