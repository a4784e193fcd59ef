# shellcheck shell=bash
# Fake squeue output for the suites and benchmarks. Source it, then:
#
#   squeue_line VALUE...             one line as real squeue prints it for the
#                                    driver's field list: the 13 column values
#                                    (Name, JobID, Partition, StateCompact,
#                                    exit_code, SubmitTime, NodeList, NumNodes,
#                                    TimeUsed, TimeLimit, STDOUT, STDERR,
#                                    WorkDir), each blank-padded to 16384 bytes
#   make_fake_squeue DIR JOBS_FILE [FAIL_EVERY]
#                                    writes DIR/squeue, printing one line per
#                                    job of JOBS_FILE, each line
#                                    "NAME|ID|STATE|NODELIST|NUMNODES"; with
#                                    FAIL_EVERY=N every Nth query (counted in
#                                    DIR/squeue.count) fails with status 1

squeue_line() {
  printf '%-16384s' "$@"
  printf '\n'
}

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
