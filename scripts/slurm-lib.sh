# shellcheck shell=bash disable=SC2034
# Shared by slurm-up.sh and slurm-down.sh; sourced, not run.
#
# The daemons daemonize themselves and write their own PID files. We copy each
# PID we started into STATE_DIR: those copies are the record of what is ours to
# stop. A daemon that runs without such a record belongs to someone else and is
# left alone.

STATE_DIR=${VARLO_STATE_DIR:-/run/varlo-test}
SLURM_CONF=/etc/slurm/slurm.conf
SLURM_LOG_DIR=/var/log/slurm
SLURM_RUN_DIR=/run/slurm
MUNGE_LOG=/var/log/munge/munged.log
MUNGE_PIDFILE=/run/munge/munged.pid
CTLD_LOG=$SLURM_LOG_DIR/slurmctld.log
CTLD_PIDFILE=$SLURM_RUN_DIR/slurmctld.pid
SLURMD_LOG=$SLURM_LOG_DIR/slurmd.log
SLURMD_PIDFILE=$SLURM_RUN_DIR/slurmd.pid
NODE=$(hostname -s)

say() { printf '%s: %s\n' "${0##*/}" "$*"; }

# alive PID NAME: the process exists, is not a zombie, and is called NAME.
# kill -0 is not enough: PID 1 here reaps slowly, so a dead daemon lingers as
# a zombie for a while.
alive() {
  local pid=$1 name=$2 stat rest comm state
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  comm=${stat#*(}
  comm=${comm%)*}
  rest=${stat##*) }
  state=${rest%% *}
  [[ $comm == "$name" && $state != Z && $state != X ]]
}

# pid_in FILE: the PID written in FILE, or nothing.
pid_in() {
  local pid=""
  [[ -r $1 ]] && read -r pid <"$1" 2>/dev/null
  printf '%s' "$pid"
}

# daemon_pid NAME PIDFILE: the PID of the running daemon NAME per its own PID
# file, or nothing.
daemon_pid() {
  local pid
  pid=$(pid_in "$2")
  if alive "$pid" "$1"; then printf '%s' "$pid"; fi
}

# ours NAME PIDFILE: the daemon runs and we started it.
ours() {
  local pid mine
  pid=$(daemon_pid "$1" "$2")
  mine=$(pid_in "$STATE_DIR/$1.pid")
  [[ -n $pid && $pid == "$mine" ]]
}

munge_works() { munge -n 2>/dev/null | unmunge >/dev/null 2>&1; }
ctld_up() { timeout 10 scontrol ping 2>/dev/null | grep -q 'is UP'; }
# node_state: the node's state as sinfo shows it ("idle", "down*", ...).
node_state() { timeout 10 sinfo -h -N -n "$NODE" -o '%t' 2>/dev/null | head -n 1; }
