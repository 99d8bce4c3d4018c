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
# Whatever a failing command leaves, the test does not.
kill_now() { ! mte_alive "$1" "$2" || kill -KILL "$1"; }

# The command starts a process of its own, or (as scripts/test runs ctest) a process group of
# its own that it waits for.
cat >"$dir/command.sh" <<'COMMAND'
source "$1/scripts/lib/cleanup.sh"
stubborn='trap "" TERM; echo $$ >"$0.tmp"; mv "$0.tmp" "$0"; exec sleep 1000'
case "$4" in
  process)
    bash -c "$stubborn" "$2/stubborn.$3" &
    until [[ -s "$2/stubborn.$3" ]]; do sleep 0.05; done
    mte_kill_on_exit "$(cat "$2/stubborn.$3")"
    echo ready
    wait
    ;;
  group) mte_run_group bash -c "echo ready; $stubborn" "$2/stubborn.$3" ;;
esac
COMMAND

# what it started | signals | status | what the command said (its lines in order)
rows="$(
  cat <<'ROWS'
process | INT       | 130    | ==> interrupted (SIGINT): ending what this command started
process | TERM      | 143    | ==> terminated (SIGTERM): ending what this command started
process | HUP       | 129    | ==> hung up (SIGHUP): ending what this command started
process | INT INT   | 130    | ==> interrupted (SIGINT): ending what this command started/==> ending what is left at once
process | TERM INT  | 143    | ==> terminated (SIGTERM): ending what this command started/==> ending what is left at once
group   | INT       | 130    | ==> interrupted (SIGINT): ending what this command started
group   | INT INT   | 130    | ==> interrupted (SIGINT): ending what this command started/==> ending what is left at once
ROWS
)"

n=0
while IFS='|' read -r kind signals status said; do
  n=$((n + 1))
  read -ra signals <<<"$signals"
  kind="$(echo $kind)" status="$(echo $status)" said="$(echo $said)"
  what="$kind, ${signals[*]}"
  # As a terminal's foreground job: a group of its own, SIGINT not ignored.
  set -m
  env --default-signal=INT bash "$dir/command.sh" "$MTE_ROOT" "$dir" "$n" "$kind" >"$dir/$n.out" 2>"$dir/$n.err" &
  pid=$!
  set +m
  mte_kill_on_exit "$pid"
  mte_test_until 30 grep -q ready "$dir/$n.out" || fail "$what: the command never started: $(cat "$dir/$n.err")"
  mte_test_until 30 test -s "$dir/stubborn.$n" || fail "$what: its process never started"
  stubborn="$(cat "$dir/stubborn.$n")"
  stubborn_start="$(mte_start_time "$stubborn")"
  mte_on_exit kill_now "$stubborn" "$stubborn_start"
  kill "-${signals[0]}" -- "-$pid"
  if ((${#signals[@]} > 1)); then
    mte_test_until 30 grep -q '^==> ' "$dir/$n.err" || fail "$what: the first signal was never served"
    kill "-${signals[1]}" -- "-$pid"
    # At once: well inside the grace the first signal gives.
    mte_test_wait_gone "$stubborn" 5 "$stubborn_start" ||
      fail "$what: the second signal did not end what was left at once"
  fi
  mte_test_wait_gone "$pid" 60 || fail "$what: the command did not end within a minute"
  rc=0
  wait "$pid" || rc=$?
  ((rc == status)) || fail "$what: status $rc, not $status"
  lines="$(paste -sd/ "$dir/$n.err")"
  [[ "$lines" == "$said" ]] || fail "$what: it said '$lines', not '$said'"
  ! mte_alive "$stubborn" "$stubborn_start" || fail "$what: what the command started still runs"
done <<<"$rows"

mte_test_done
