#!/usr/bin/env bash
# Bash completion for varlo: first the completion function called directly
# with the words of a command line (exact candidate lists), then an
# interactive bash in tmux, where a person presses TAB.
#
# Job names come from a fake `varlo` first on PATH that answers
# `varlo list --json` with a fixed list, so the completion is tested on its
# own, whatever the batch system of this machine.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_tmpdir

COMPLETION=$SRC/contrib/bash-completion/varlo
[[ -f $COMPLETION ]] || fatal "no completion file at $COMPLETION"
command -v tmux >/dev/null || fatal "tmux is not installed"

mkdir -p "$E2E_TMP/bin" "$E2E_TMP/work/sub"
touch "$E2E_TMP/work/a.toml" "$E2E_TMP/work/b.txt"
# The list holds two names that the JSON form escapes (a double quote, a
# less-than sign); they are left out of the candidates.
cat >"$E2E_TMP/bin/varlo" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$E2E_TMP/varlo.calls"
if [ "\$*" = "list --json" ]; then
  cat <<'JSON'
[{"Name":"a\u003cb","ID":"103","Queue":"debug","State":"PD","ExitCode":0,"CreationTime":"2024-01-25T21:51:01Z","Nodes":[],"NodeNumber":0,"CPUNumber":0,"CPUTime":0,"Walltime":0,"RequestedWalltime":0,"OutputFile":"/w/a.out","ErrorFile":"/w/a.err","WorkingDirectory":"/w"},{"Name":"sim_run1","ID":"101","Queue":"debug","State":"R","ExitCode":0,"CreationTime":"2024-01-25T21:50:01Z","Nodes":["node01","node02"],"NodeNumber":2,"CPUNumber":0,"CPUTime":0,"Walltime":60000000000,"RequestedWalltime":3600000000000,"OutputFile":"/w/sim_run1.out","ErrorFile":"/w/sim_run1.err","WorkingDirectory":"/w"},{"Name":"sim_run2","ID":"102","Queue":"debug","State":"R","ExitCode":0,"CreationTime":"2024-01-25T21:50:02Z","Nodes":["node03"],"NodeNumber":1,"CPUNumber":0,"CPUTime":0,"Walltime":0,"RequestedWalltime":0,"OutputFile":"/w/sim_run2.out","ErrorFile":"/w/sim_run2.err","WorkingDirectory":"/w"},{"Name":"train","ID":"104","Queue":"debug","State":"R","ExitCode":0,"CreationTime":"2024-01-25T21:52:01Z","Nodes":["node04"],"NodeNumber":1,"CPUNumber":0,"CPUTime":0,"Walltime":0,"RequestedWalltime":0,"OutputFile":"/w/train.out","ErrorFile":"/w/train.err","WorkingDirectory":"/w"},{"Name":"we\"ird","ID":"105","Queue":"debug","State":"PD","ExitCode":0,"CreationTime":"2024-01-25T21:53:01Z","Nodes":[],"NodeNumber":0,"CPUNumber":0,"CPUTime":0,"Walltime":0,"RequestedWalltime":0,"OutputFile":"/w/w.out","ErrorFile":"/w/w.err","WorkingDirectory":"/w"}]
JSON
fi
EOF
chmod +x "$E2E_TMP/bin/varlo"
fake_path "$E2E_TMP/bin"

# ---------------------------------------------------------------------------
# The completion function on its own.

# candidates WORD...: the sorted candidates for the last WORD, the words being
# split as bash splits them ("=" is a word of its own).
candidates() {
  (cd "$E2E_TMP/work" && bash --noprofile --norc -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    _varlo
    ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}"
    exit 0' _ "$COMPLETION" "$@") | LC_ALL=C sort
}

# want WORDS -- CANDIDATES...: one check per command line.
want() {
  local words=() want_list=()
  while [[ $1 != -- ]]; do
    words+=("$1")
    shift
  done
  shift
  want_list=("$@")
  local expected=""
  ((${#want_list[@]})) && expected=$(printf '%s\n' "${want_list[@]}" | LC_ALL=C sort)
  expect_eq "candidates for '${words[*]}'" "$expected" "$(candidates "${words[@]}")"
}

commands=(begin cancel h help list logs ls nest on port-forward proxy shell stop submit)
jobs=(sim_run1 sim_run2 train)

want varlo "" -- "${commands[@]}"
want varlo l -- list logs ls
want varlo p -- port-forward proxy
want varlo - -- --help -h
want varlo help "" -- "${commands[@]}"
want varlo h l -- list logs ls

# Every command's flags: one dash for a letter, two for a word.
want varlo list - -- --all --full --help --json --state -h
want varlo ls --j -- --json
want varlo logs - -- --err --help --latest -f -h -n
want varlo begin - -- --dry --help -f -h
want varlo submit - -- --help -h
want varlo cancel - -- --help --latest -h
want varlo stop - -- --help --latest -h
want varlo shell - -- --help --latest -h
want varlo nest - -- --help --no-command -h
want varlo proxy - -- --addr --help -h
want varlo on - -- --help -h
want varlo port-forward - -- --help --machine --port -h -m -p

# Job names, from `varlo list --json`.
want varlo logs "" -- "${jobs[@]}"
want varlo logs -f -n 100 s -- sim_run1 sim_run2
want varlo logs --err -f t -- train
want varlo cancel "" -- "${jobs[@]}"
want varlo stop t -- train
want varlo shell "" -- "${jobs[@]}"
want varlo port-forward -p 8888 -m login1 "" -- "${jobs[@]}"
want varlo port-forward --port = 8888 --machine = login1 s -- sim_run1 sim_run2
calls=$(<"$E2E_TMP/varlo.calls")
expect_contains "job names asked of varlo list --json" "$calls" "list --json"
# The job is named by --latest, so nothing is offered in its place; a node
# index is not a job name; flags end at the first argument.
want varlo logs --latest "" --
want varlo shell sim_run1 "" --
want varlo cancel sim_run1 - --
# Commands that take no job name never ask for the list.
rm -f "$E2E_TMP/varlo.calls"
want varlo list "" --
want varlo proxy --addr "" --
expect_eq "no list for list or proxy" "" "$(cat "$E2E_TMP/varlo.calls" 2>/dev/null)"

# Files: the Beginfile among *.toml files (and directories to walk into), the
# configuration argument and the job file among all files. Flag values after
# "=" complete the same.
want varlo begin -f "" -- a.toml sub
want varlo begin -f = "" -- a.toml sub
want varlo begin --f = a -- a.toml
want varlo begin "" -- a.toml b.txt sub
want varlo begin --dry -f a.toml b -- b.txt
want varlo submit "" -- a.toml b.txt sub
want varlo list --state P -- PD
want varlo list --state = r -- R

# `on` runs a varlo command line remotely: after the machine come commands.
want varlo on login1 l -- list logs ls
want varlo on login1 list --s -- --state

# ---------------------------------------------------------------------------
# An interactive bash in tmux, as a person uses it.

SOCK=varlo-completion-$$
tmx() { tmux -L "$SOCK" "$@"; }
cleanup() {
  tmx kill-server 2>/dev/null
  _e2e_cleanup
}
trap cleanup EXIT
unset TMUX

tmx -f /dev/null new-session -d -s t -x 160 -y 40 -c "$E2E_TMP/work" \
  env -i HOME="$E2E_TMP" TERM=xterm-256color INPUTRC=/dev/null PS1='$ ' \
  PATH="$E2E_TMP/bin:/usr/bin:/bin" bash --noprofile --norc ||
  fatal "tmux did not start"

pane() { tmx capture-pane -p -t t; }
# The line being edited: the last line of the pane that is not empty.
edit_line() { pane | sed '/^[[:space:]]*$/d' | tail -n 1 | sed 's/[[:space:]]*$//'; }
pane_matches() { pane | grep -Eq -- "$1"; }
line_is() { [[ $(edit_line) == "$1" ]]; }

# fresh: an empty command line on a cleared screen.
fresh() {
  tmx send-keys -t t C-u C-l
  wait_for 10 "cleared prompt" line_is '$'
}

wait_for 10 "bash prompt" line_is '$' || fatal "no prompt in tmux"
tmx send-keys -t t "source '$COMPLETION'" Enter
fresh

# Two TABs on an ambiguous word list the choices.
tmx send-keys -t t "varlo l" Tab Tab
wait_for 10 "varlo l<TAB><TAB> lists choices" pane_matches '^list +logs +ls *$'
expect_contains "varlo l<TAB><TAB>: choices" "$(pane)" "list"
expect_eq "varlo l<TAB><TAB>: line kept" '$ varlo l' "$(edit_line)"

fresh
tmx send-keys -t t "varlo lo" Tab
wait_for 10 "varlo lo<TAB> completes" line_is '$ varlo logs'
expect_eq "varlo lo<TAB>" '$ varlo logs' "$(edit_line)"

# Job names from varlo list --json.
tmx send-keys -t t Tab Tab
wait_for 10 "varlo logs <TAB><TAB> lists jobs" pane_matches '^sim_run1 +sim_run2 +train *$'
expect_eq "escaped job names not offered" "" "$(pane | grep -E 'ird|a<b')"
tmx send-keys -t t "t" Tab
wait_for 10 "varlo logs t<TAB> completes" line_is '$ varlo logs train'
expect_eq "varlo logs t<TAB>" '$ varlo logs train' "$(edit_line)"

fresh
tmx send-keys -t t "varlo stop sim" Tab
wait_for 10 "varlo stop sim<TAB> completes the common part" line_is '$ varlo stop sim_run'
tmx send-keys -t t "2" Tab
wait_for 10 "varlo stop sim_run2<TAB>" line_is '$ varlo stop sim_run2'
expect_eq "varlo stop sim_run2<TAB>" '$ varlo stop sim_run2' "$(edit_line)"

fresh
tmx send-keys -t t "varlo port-forward -p 8888 -m login1 tr" Tab
wait_for 10 "port-forward job name" line_is '$ varlo port-forward -p 8888 -m login1 train'

# Flags and files.
fresh
tmx send-keys -t t "varlo list --j" Tab
wait_for 10 "varlo list --j<TAB>" line_is '$ varlo list --json'

fresh
tmx send-keys -t t "varlo begin -f " Tab Tab
wait_for 10 "begin -f lists TOML files and directories" pane_matches '^a\.toml +sub/ *$'
expect_eq "begin -f: b.txt not offered" "" "$(pane | grep -F b.txt)"
tmx send-keys -t t "a" Tab
wait_for 10 "begin -f a<TAB>" line_is '$ varlo begin -f a.toml'
tmx send-keys -t t "b" Tab
wait_for 10 "begin config argument" line_is '$ varlo begin -f a.toml b.txt'

fresh
e2e_finish
