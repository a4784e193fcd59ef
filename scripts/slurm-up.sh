#!/usr/bin/env bash
# Starts a single-node Slurm on this machine (munged, slurmctld, slurmd) and
# returns once a job really runs. Idempotent: daemons that already run, ours or
# someone else's, are kept. scripts/slurm-down.sh stops only what this script
# started. Needs root and the packages from scripts/install-deps.sh.
set -euo pipefail
# shellcheck source=scripts/slurm-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/slurm-lib.sh"

BOUND=${VARLO_SLURM_BOUND:-60}

die() {
  say "error: $1" >&2
  if [[ -n ${2:-} ]]; then
    if [[ -r $2 ]]; then
      say "last lines of $2:" >&2
      tail -n 20 "$2" | sed 's/^/    /' >&2
    else
      say "($2 does not exist)" >&2
    fi
  fi
  exit 1
}

# await WHAT LOG NAME PIDFILE CHECK...: polls CHECK for up to BOUND seconds.
# Gives up early when the daemon NAME, once seen in PIDFILE, has died.
await() {
  local what=$1 log=$2 name=$3 pidfile=$4 seen=""
  shift 4
  local deadline=$((SECONDS + BOUND))
  until "$@"; do
    local pid
    pid=$(pid_in "$pidfile")
    if alive "$pid" "$name"; then
      seen=$pid
    elif [[ -n $seen ]]; then
      die "$name (pid $seen) exited before $what" "$log"
    fi
    ((SECONDS < deadline)) || die "$what: not within ${BOUND}s" "$log"
    sleep 0.2
  done
}

# record NAME PIDFILE: keeps the PID of a daemon we just started.
record() {
  local pid
  pid=$(daemon_pid "$1" "$2")
  [[ -n $pid ]] || die "$1 is not running after start" ""
  echo "$pid" >"$STATE_DIR/$1.pid"
  say "$1 runs as pid $pid"
}

# forget NAME: drops the record of a daemon of ours that is gone.
forget() {
  local pid
  pid=$(pid_in "$STATE_DIR/$1.pid")
  if [[ -n $pid ]] && ! alive "$pid" "$1"; then
    say "$1 from an earlier start (pid $pid) is gone"
    rm -f "$STATE_DIR/$1.pid"
  fi
}

[[ $(id -u) -eq 0 ]] || die "must run as root"
for prog in /usr/sbin/munged /usr/sbin/slurmctld /usr/sbin/slurmd /usr/bin/srun /usr/bin/sinfo; do
  [[ -x $prog ]] || die "$prog is missing; run scripts/install-deps.sh first"
done

say "preparing directories"
mkdir -p "$STATE_DIR" "$SLURM_RUN_DIR" "$SLURM_LOG_DIR" /var/spool/slurmctld /var/spool/slurmd \
  /etc/slurm
install -d -m 0755 -o munge -g munge /run/munge
install -d -m 0700 -o munge -g munge /var/log/munge /var/lib/munge

conf=$(cat <<EOF
# Written by varlo's scripts/slurm-up.sh: a single-node test cluster.
ClusterName=varlo
SlurmctldHost=$NODE(127.0.0.1)
SlurmUser=root
AuthType=auth/munge
MpiDefault=none
SwitchType=switch/none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SchedulerParameters=batch_sched_delay=0
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MailProg=/bin/true
MinJobAge=3600
ReturnToService=2
StateSaveLocation=/var/spool/slurmctld
SlurmdSpoolDir=/var/spool/slurmd
SlurmctldPidFile=$CTLD_PIDFILE
SlurmdPidFile=$SLURMD_PIDFILE
SlurmctldLogFile=$CTLD_LOG
SlurmdLogFile=$SLURMD_LOG
# The test node claims more CPUs than the machine has, so several small jobs
# run side by side.
SlurmdParameters=config_overrides
NodeName=$NODE NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
)
conf_changed=""
if [[ ! -r $SLURM_CONF ]] || [[ $(cat "$SLURM_CONF") != "$conf" ]]; then
  say "writing $SLURM_CONF"
  printf '%s\n' "$conf" >"$SLURM_CONF"
  conf_changed=yes
else
  say "$SLURM_CONF is up to date"
fi

if [[ ! -s /etc/munge/munge.key ]]; then
  say "creating /etc/munge/munge.key"
  install -d -m 0700 -o munge -g munge /etc/munge
  runuser -u munge -- /usr/sbin/mungekey --create --keyfile=/etc/munge/munge.key
fi

# munged
forget munged
if ours munged "$MUNGE_PIDFILE"; then
  say "munged already runs (pid $(pid_in "$STATE_DIR/munged.pid"), started by these scripts)"
elif munge_works; then
  say "munged already runs (not started by these scripts); using it"
else
  say "starting munged"
  runuser -u munge -- /usr/sbin/munged || die "munged failed to start" "$MUNGE_LOG"
  await "munged answering" "$MUNGE_LOG" munged "$MUNGE_PIDFILE" munge_works
  record munged "$MUNGE_PIDFILE"
fi

# slurmctld
forget slurmctld
if ours slurmctld "$CTLD_PIDFILE"; then
  say "slurmctld already runs (pid $(pid_in "$STATE_DIR/slurmctld.pid"), started by these scripts)"
elif ctld_up; then
  say "slurmctld already runs (not started by these scripts); using it"
else
  # -c: start from a clean state, so job IDs start again from 1.
  say "starting slurmctld -c"
  /usr/sbin/slurmctld -c || die "slurmctld failed to start" "$CTLD_LOG"
  await "slurmctld answering scontrol ping" "$CTLD_LOG" slurmctld "$CTLD_PIDFILE" ctld_up
  record slurmctld "$CTLD_PIDFILE"
  conf_changed=""
fi

# A slurmctld that was already running still has the old configuration.
if [[ -n $conf_changed ]]; then
  say "telling slurmctld to reread the changed configuration"
  scontrol reconfigure || die "scontrol reconfigure failed" "$CTLD_LOG"
fi

# slurmd
forget slurmd
slurmd_started=""
if ours slurmd "$SLURMD_PIDFILE"; then
  say "slurmd already runs (pid $(pid_in "$STATE_DIR/slurmd.pid"), started by these scripts)"
elif pid=$(daemon_pid slurmd "$SLURMD_PIDFILE") && [[ -n $pid ]]; then
  say "slurmd already runs (pid $pid, not started by these scripts); using it"
else
  say "starting slurmd"
  /usr/sbin/slurmd || die "slurmd failed to start" "$SLURMD_LOG"
  slurmd_pid_seen() { [[ -n $(daemon_pid slurmd "$SLURMD_PIDFILE") ]]; }
  await "slurmd writing its pid file" "$SLURMD_LOG" slurmd "$SLURMD_PIDFILE" slurmd_pid_seen
  record slurmd "$SLURMD_PIDFILE"
  slurmd_started=yes
fi

# A job submitted before slurmd has registered can sit for a minute, so wait
# for the node to be usable, then prove it with one real job step.
say "waiting for node $NODE to be idle"
node_usable() {
  case $(node_state) in
    idle | mix | alloc | comp) return 0 ;;
    *) return 1 ;;
  esac
}
deadline=$((SECONDS + BOUND))
until node_usable; do
  if ! alive "$(pid_in "$SLURMD_PIDFILE")" slurmd; then
    die "slurmd is not running" "$SLURMD_LOG"
  fi
  if ((SECONDS >= deadline)); then
    log=$SLURMD_LOG
    [[ -n $slurmd_started ]] || log=$CTLD_LOG
    die "node $NODE not usable within ${BOUND}s (sinfo state: $(node_state || true))" "$log"
  fi
  sleep 0.2
done
say "node $NODE is $(node_state)"

say "running a test step: srun true"
if ! timeout "$BOUND" srun -N1 -n1 --quiet true; then
  die "srun true did not finish within ${BOUND}s" "$SLURMD_LOG"
fi
say "Slurm is ready (cluster varlo, node $NODE, partition debug)"
