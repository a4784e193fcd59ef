#!/usr/bin/env bash
# The command table as a user meets it: help screens, unknown commands, flag
# errors, and the missing batch system.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_tmpdir


# A PATH with a fake squeue, so the Slurm driver is chosen, and one with no
# batch system at all.
mkdir -p "$E2E_TMP/slurm" "$E2E_TMP/none"
printf '#!/bin/sh\nexit 0\n' >"$E2E_TMP/slurm/squeue"
chmod +x "$E2E_TMP/slurm/squeue"
SLURM_PATH="$E2E_TMP/slurm:/usr/bin:/bin"
NONE_PATH="$E2E_TMP/none"

run
app_help=$out
expect_eq "no arguments: status" 0 "$status"
expect_contains "no arguments: app help" "$out" "varlo - One tool for all HPC"
expect_contains "no arguments: commands" "$out" "cancel, stop  cancel jobs"
expect_contains "no arguments: author" "$out" "AUTHOR:"
for form in help h --help -h; do
  run "$form"
  expect_eq "varlo $form: status" 0 "$status"
  expect_eq "varlo $form: same help" "$app_help" "$out"
done

run help list
list_help=$out
expect_eq "help list: status" 0 "$status"
expect_contains "help list: flags" "$out" "--state value  select the jobs with certain state"
for form in "list -h" "list --help" "ls help"; do
  # shellcheck disable=SC2086
  PATH=$SLURM_PATH run $form
  expect_eq "varlo $form: status" 0 "$status"
  expect_eq "varlo $form: list help" "$list_help" "$out"
done

PATH=$SLURM_PATH run cancel h
expect_eq "cancel h: status" 0 "$status"
expect_contains "cancel h: shows help of cancel" "$out" "varlo cancel - cancel jobs"

run nosuch
expect_eq "unknown command: status" 3 "$status"
expect_eq "unknown command: message" "No help topic for 'nosuch'" "$err"

PATH=$SLURM_PATH run list --bogus
expect_eq "unknown flag: status" 1 "$status"
expect_contains "unknown flag: usage report" "$out" \
  "Incorrect Usage: flag provided but not defined: -bogus"
expect_contains "unknown flag: command help follows" "$out" "varlo list - list jobs"
expect_eq "unknown flag: error line" "varlo: flag provided but not defined: -bogus" "$err"

PATH=$SLURM_PATH run logs -n abc job
expect_eq "int flag: error line" 'varlo: invalid value "abc" for flag -n: parse error' "$err"

for cmd in list logs begin submit cancel shell nest proxy; do
  PATH=$NONE_PATH run "$cmd"
  expect_eq "$cmd without batch system: status" 1 "$status"
  expect_eq "$cmd without batch system: message" "varlo: unsupported batch system" "$err"
done
# on and port-forward need no batch system: they reach their own checks.
PATH=$NONE_PATH run port-forward job x
expect_eq "port-forward index check" "varlo: node ID must be an integer" "$err"
PATH=$NONE_PATH run port-forward job
expect_eq "port-forward port check" "varlo: port must be specified" "$err"
PATH=$NONE_PATH run port-forward -p 8888 job 2
expect_eq "port-forward machine check" "varlo: machine must be specified" "$err"
PATH=$NONE_PATH run on login1 list
expect_contains "on reaches its handler" "$err" "varlo: varlo on remote: "

PATH=$SLURM_PATH run shell job x
expect_eq "shell index check" "varlo: node ID must be an integer" "$err"
PATH=$SLURM_PATH run submit
expect_eq "submit without file" "varlo: read job data file: open : no such file or directory" "$err"
PATH=$SLURM_PATH run submit "$E2E_TMP/missing.sh"
expect_eq "submit missing file" \
  "varlo: read job data file: open $E2E_TMP/missing.sh: no such file or directory" "$err"

e2e_finish
