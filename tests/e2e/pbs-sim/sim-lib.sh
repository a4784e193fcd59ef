# shellcheck shell=bash
# The PBS simulator's shared part: a job store in $PBS_SIM_DIR that the fake
# qstat, qsub, qsig and qdel read and change, answering as OpenPBS does (see
# tests/fixtures/pbs/README.md for the shapes and exit statuses).
#
# Store layout:
#   $PBS_SIM_DIR/next      the next sequence number (starts at 4860)
#   $PBS_SIM_DIR/jobs/N    one job: "key=value" lines (id, name, owner, state,
#                          queue, ctime, exec_host, workdir, walltime, ncpus,
#                          nodect, exit_status)
#   $PBS_SIM_DIR/calls     every call of a tool, one line: the tool and its arguments
#
# The user of the simulated tools is $PBS_SIM_USER, else the real user name.
set -uo pipefail

: "${PBS_SIM_DIR:?PBS_SIM_DIR must name the simulator directory}"
PBS_SIM_SERVER=pbs01
mkdir -p "$PBS_SIM_DIR/jobs"
exec 9>"$PBS_SIM_DIR/lock"
flock 9

sim_user() { printf '%s\n' "${PBS_SIM_USER:-$(id -un)}"; }

sim_record_call() { printf '%s\n' "$*" >>"$PBS_SIM_DIR/calls"; }

# sim_get FILE KEY: the value of KEY in a job file.
sim_get() {
  local line
  while IFS= read -r line; do
    if [[ ${line%%=*} == "$2" ]]; then
      printf '%s\n' "${line#*=}"
      return 0
    fi
  done <"$1"
  return 1
}

# sim_set FILE KEY VALUE
sim_set() {
  local tmp=$1.tmp line found=0
  : >"$tmp"
  while IFS= read -r line; do
    if [[ ${line%%=*} == "$2" ]]; then
      printf '%s=%s\n' "$2" "$3" >>"$tmp"
      found=1
    else
      printf '%s\n' "$line" >>"$tmp"
    fi
  done <"$1"
  ((found)) || printf '%s=%s\n' "$2" "$3" >>"$tmp"
  mv "$tmp" "$1"
}

# sim_find ID: the job file of an ID, or status 1.
sim_find() {
  local seq=${1%%.*}
  [[ $seq =~ ^[0-9]+$ && $1 == "$seq.$PBS_SIM_SERVER" && -f $PBS_SIM_DIR/jobs/$seq ]] || return 1
  printf '%s\n' "$PBS_SIM_DIR/jobs/$seq"
}

# sim_new NAME STATE OWNER: stores a new job and prints its ID.
sim_new() {
  local seq
  seq=$(cat "$PBS_SIM_DIR/next" 2>/dev/null || echo 4860)
  printf '%s\n' $((seq + 1)) >"$PBS_SIM_DIR/next"
  local id=$seq.$PBS_SIM_SERVER file=$PBS_SIM_DIR/jobs/$seq
  {
    printf 'id=%s\nname=%s\nowner=%s\nstate=%s\nqueue=workq\n' "$id" "$1" "$3" "$2"
    printf 'ctime=%s\nworkdir=%s\nwalltime=01:00:00\nncpus=1\nnodect=1\n' \
      "$(LC_ALL=C TZ=UTC date '+%a %b %e %H:%M:%S %Y')" "${PWD}"
  } >"$file"
  [[ $2 == R ]] && printf 'exec_host=node1/0\n' >>"$file"
  printf '%s\n' "$id"
}

# sim_refuse TOOL ID FILE: the checks qsig and qdel share; prints PBS's
# message and returns the exit status when the request is refused.
sim_refuse() {
  local tool=$1 id=$2 file=$3
  if [[ -z $file ]]; then
    printf '%s: Unknown Job Id %s\n' "$tool" "$id" >&2
    return 153 # PBSE_UNKJOBID 15001 & 0xFF
  fi
  if [[ $(sim_get "$file" owner) != "$(sim_user)@"* ]]; then
    printf '%s: Unauthorized Request  %s\n' "$tool" "$id" >&2
    return 159 # PBSE_PERM 15007 & 0xFF
  fi
  return 0
}
