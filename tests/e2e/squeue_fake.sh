# shellcheck shell=bash
# Fake squeue output for the suites that run varlo against Slurm's tools.
#
# squeue_line NAME ID PARTITION STATE EXIT SUBMIT NODELIST NUMNODES USED LIMIT
#   STDOUT STDERR WORKDIR: one job as real squeue prints it for the driver's
# query, every value in a blank-padded column of 16384 bytes.
squeue_line() {
  (($# == 13)) || { printf 'squeue_line: 13 values wanted, %d given\n' "$#" >&2; return 1; }
  printf '%-16384s' "$@"
  printf '\n'
}

# Writes a fake squeue into directory $1 that prints one line per job given in
# the file $2, each line "NAME|ID|STATE|NODELIST|NUMNODES", in squeue's
# fixed-width form (13 columns of 16384 bytes). Source it, then call
# make_fake_squeue DIR JOBS_FILE [FAIL_EVERY]; with FAIL_EVERY=N every Nth
# query (counted in DIR/squeue.count) fails with status 1.
make_fake_squeue() {
  local dir=$1 jobs=$2 fail_every=${3:-0}
  cat >"$dir/squeue" <<SCRIPT
#!/usr/bin/env bash
if (( $fail_every > 0 )); then
  n=\$( (flock 9; n=\$((\$(cat '$dir/squeue.count' 2>/dev/null || echo 0) + 1)); echo \$n >'$dir/squeue.count'; echo \$n) 9>'$dir/squeue.lock')
  if (( n % $fail_every == 0 )); then echo "squeue: error: slurm_load_jobs error: Unable to contact slurm controller"; exit 1; fi
fi
exec cat '$dir/squeue.out'
SCRIPT
  chmod +x "$dir/squeue"
  : >"$dir/squeue.out"
  local name id state nodes num
  while IFS='|' read -r name id state nodes num; do
    squeue_line "$name" "$id" debug "$state" "0:0" "2024-01-25T21:50:01" "$nodes" "$num" \
      "1:00" "UNLIMITED" "/w/$name.out" "/w/$name.err" /w >>"$dir/squeue.out"
  done <"$jobs"
}
