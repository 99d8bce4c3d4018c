#!/usr/bin/env bash
# How a command ends on a signal, whatever it started: it says so, ends its own processes
# (politely, then for good after a grace), and exits as the shell would; a second signal while
# it is ending ends what is left at once, and says so where the user sees it. A stand-in command
# on the commands' own exit trap, with a process that ignores SIGTERM, so that only SIGKILL ends
# it: the first signal's grace (10 s for a process, 20 s for a group) is then always waited out,
# unless a second cuts it short.
# Needs no Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
dir="$MTE_TEST_DIR"
fail() { mte_test_fail "$@"; }
kill_now() { ! mte_alive "$1" "$2" || kill -KILL "$1"; }
# Whatever the commands leave, the test does not, however it ends (its own stop included, when
# an interrupted scripts/test ends it): all that they start carries the mark, in groups and
# sessions of its own, and goes at once.
mark="MTE_SIGNALS_TEST=$$"
end_marked() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    grep -qzx -- "$mark" "$environ" 2>/dev/null || continue
    pid="${environ#/proc/}"
    kill -KILL "${pid%/environ}" 2>/dev/null
  done
}
mte_on_exit end_marked

# The command starts a process of its own, or (as scripts/test runs ctest) a process group of
# its own that it waits for; both ignore SIGTERM. Or it waits for what ends at once when asked:
# a step of a build (mte_step), a wait of its own (the demo's, a lock's: mte_fg), a shell
# function that ends its own child and cleans up after itself on SIGTERM (the prefix set-up:
# mte_fg).
cat >"$dir/command.sh" <<'COMMAND'
source "$1/scripts/lib/cleanup.sh"
child="$2/child.$3"
stubborn='trap "" TERM; echo $$ >"$0.tmp"; mv "$0.tmp" "$0"; exec sleep 1000'
asked='echo $$ >"$0.tmp"; mv "$0.tmp" "$0"; exec sleep 1000'
setup() {
  trap 'kill $! 2>/dev/null; rm -f "$child.made"; exit 1' INT TERM HUP
  : >"$child.made"
  bash -c "$asked" "$child" &
  wait $!
}
case "$4" in
  process)
    bash -c "$stubborn" "$child" &
    until [[ -s "$child" ]]; do sleep 0.05; done
    mte_kill_on_exit "$(cat "$child")"
    echo ready
    wait
    ;;
  group) mte_run_group bash -c "echo ready; $stubborn" "$child" ;;
  step) echo ready; mte_step "a step" "$child.log" bash -c "$asked" "$child" ;;
  wait) echo ready; mte_fg bash -c "$asked" "$child" ;;
  setup) echo ready; mte_fg setup ;;
esac
COMMAND

# what it waits for | signalled: its group (Ctrl-C in a terminal) or its process alone (kill
# PID) | signals | status | what the command said (its lines in order)
rows="$(
  cat <<'ROWS'
process | group   | INT       | 130    | ==> interrupted (SIGINT): ending what this command started
process | group   | TERM      | 143    | ==> terminated (SIGTERM): ending what this command started
process | group   | HUP       | 129    | ==> hung up (SIGHUP): ending what this command started
process | group   | INT INT   | 130    | ==> interrupted (SIGINT): ending what this command started/==> ending what is left at once
process | group   | TERM INT  | 143    | ==> terminated (SIGTERM): ending what this command started/==> ending what is left at once
process | process | TERM INT  | 143    | ==> terminated (SIGTERM): ending what this command started/==> ending what is left at once
group   | group   | INT       | 130    | ==> interrupted (SIGINT): ending what this command started
group   | group   | INT INT   | 130    | ==> interrupted (SIGINT): ending what this command started/==> ending what is left at once
group   | process | TERM INT  | 143    | ==> terminated (SIGTERM): ending what this command started/==> ending what is left at once
step    | process | TERM      | 143    | ==> a step/==> terminated (SIGTERM): ending what this command started
step    | process | INT       | 130    | ==> a step/==> interrupted (SIGINT): ending what this command started
step    | group   | INT       | 130    | ==> a step/==> interrupted (SIGINT): ending what this command started
wait    | process | HUP       | 129    | ==> hung up (SIGHUP): ending what this command started
wait    | group   | INT       | 130    | ==> interrupted (SIGINT): ending what this command started
setup   | process | TERM      | 143    | ==> terminated (SIGTERM): ending what this command started
setup   | group   | INT       | 130    | ==> interrupted (SIGINT): ending what this command started
ROWS
)"

n=0
while IFS='|' read -r kind to signals status said; do
  n=$((n + 1))
  read -ra signals <<<"$signals"
  kind="$(echo $kind)" to="$(echo $to)" status="$(echo $status)" said="$(echo $said)"
  what="$kind, ${signals[*]} to its $to"
  # As a terminal's foreground job: a group of its own, SIGINT not ignored.
  set -m
  env --default-signal=INT "$mark" bash "$dir/command.sh" "$MTE_ROOT" "$dir" "$n" "$kind" >"$dir/$n.out" 2>"$dir/$n.err" &
  pid=$!
  set +m
  target="-$pid"
  [[ "$to" == group ]] || target="$pid"
  mte_test_until 30 grep -q ready "$dir/$n.out" || fail "$what: the command never started: $(cat "$dir/$n.err")"
  mte_test_until 30 test -s "$dir/child.$n" || fail "$what: its process never started"
  child="$(cat "$dir/child.$n")"
  child_start="$(mte_start_time "$child")"
  kill "-${signals[0]}" -- "$target"
  if ((${#signals[@]} > 1)); then
    mte_test_until 30 grep -q '^==> [a-z ]* (SIG' "$dir/$n.err" || fail "$what: the first signal was never served"
    kill "-${signals[1]}" -- "$target"
    # At once: well inside the grace the first signal gives.
    mte_test_wait_gone "$child" 5 "$child_start" ||
      fail "$what: the second signal did not end what was left at once"
  fi
  case "$kind" in
    # What ends when asked ends with the command at once; a command that waited for it to end by
    # itself would take 1000 s.
    step | wait | setup)
      if ! mte_test_wait_gone "$pid" 20; then
        fail "$what: the command did not end at once"
        kill -KILL -- "-$pid" 2>/dev/null
        kill_now "$child" "$child_start"
      fi
      ;;
    *) mte_test_wait_gone "$pid" 60 || fail "$what: the command did not end within a minute" ;;
  esac
  rc=0
  wait "$pid" || rc=$?
  ((rc == status)) || fail "$what: status $rc, not $status"
  lines="$(paste -sd/ "$dir/$n.err")"
  [[ "$lines" == "$said" ]] || fail "$what: it said '$lines', not '$said'"
  ! mte_alive "$child" "$child_start" || fail "$what: what the command started still runs"
  [[ ! -e "$dir/child.$n.made" ]] || fail "$what: the function it waited for did not clean up after itself"
done <<<"$rows"

# SIGKILL runs no trap: a command killed so leaves the group it waited for running without it.
# The next command that takes its lock ends that group before it begins, and says so; a record
# of a group that has ended is only cleared.
cat >"$dir/killed.sh" <<'COMMAND'
source "$1/scripts/lib/cleanup.sh"
MTE_GROUP_RECORD="$2/record"
mte_run_group bash -c 'echo $$ >"$0.tmp"; mv "$0.tmp" "$0"; exec sleep 1000' "$2/left"
COMMAND
next() {
  bash -c 'source "$1/scripts/lib/cleanup.sh"; mte_end_left_group "$2/record" "the tests of an earlier command"' \
    next "$MTE_ROOT" "$dir" 2>&1
}
env "$mark" bash "$dir/killed.sh" "$MTE_ROOT" "$dir" &
pid=$!
mte_test_until 30 test -s "$dir/left" || fail "the killed command's group never started"
left="$(cat "$dir/left")"
left_start="$(mte_start_time "$left")"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
mte_alive "$left" "$left_start" || fail "SIGKILL of a command ended the group it waited for, which this test needs alive"
said="$(next)"
[[ "$said" == "==> left running by a command that was killed: the tests of an earlier command (process group $left); ending it first" ]] ||
  fail "the next command said '$said' of the group a killed command left"
mte_test_wait_gone "$left" 30 "$left_start" || fail "the next command did not end the group a killed command left"
[[ ! -e "$dir/record" ]] || fail "the record of a group that was ended stays"
echo "$left $left_start" >"$dir/record"
said="$(next)"
[[ -z "$said" ]] || fail "a record of a group that has ended made the next command say '$said'"
[[ ! -e "$dir/record" ]] || fail "the record of a group that had ended stays"

mte_test_done
