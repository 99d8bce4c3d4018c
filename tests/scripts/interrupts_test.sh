#!/usr/bin/env bash
# What an interruption leaves behind, where a user is most likely to give up: the first set-up
# of a Wine prefix (Ctrl-C ends it at once, and a half-made prefix never stays broken), and the
# tests' Wine session, which never outlives the build tree it belongs to.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
dir="$MTE_TEST_DIR"
arch="$(mte_wine_arch_of_tree "$MTE_TEST_TREE")"
fail() { mte_test_fail "$@"; }

# The Wine programs of a prefix, or of anything else that carries a mark: "pid name" each.
processes_with() {
  local mark="$1" environ pid
  for environ in /proc/[0-9]*/environ; do
    grep -qzx -- "$mark" "$environ" 2>/dev/null || continue
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
  done
}
none_with() { [[ -z "$(processes_with "$1")" ]]; }

# A set-up of a prefix of its own, as a terminal's foreground job: a group of its own, and
# SIGINT not ignored.
prefix="$dir/tree/wineprefix"
mkdir -p "$dir/tree"
start_setup() {
  set -m
  env --default-signal=INT bash -c '
    source "$1/scripts/lib/wine.sh"
    export MTE_WINE_DESKTOP=0
    mte_wine_env "$2" "$3"
    mte_wine_prefix_ensure
    echo "set up"
  ' setup "$MTE_ROOT" "$prefix" "$arch" >"$dir/$1.log" 2>&1 &
  setup_pid=$!
  set +m
  mte_kill_on_exit "$setup_pid"
}
mte_on_exit mte_wine_stop "$prefix"

# Ctrl-C once the set-up has begun, or SIGTERM to the command's own process (as a process
# manager or `timeout` sends it): the command ends before the set-up could have, with what the
# shell gives an interrupted command, and nothing of that prefix runs on; the next set-up makes
# it whole.
# signalled | signal | status
while read -r to signal status; do
  what="$signal to the set-up's $to"
  start_setup interrupted
  mte_test_until 120 grep -q 'setting up the Wine prefix' "$dir/interrupted.log" ||
    fail "$what: the set-up never began: $(cat "$dir/interrupted.log")"
  sleep 1 # into wineboot's own work
  if [[ "$to" == group ]]; then
    kill "-$signal" -- "-$setup_pid" 2>/dev/null || true
  else
    kill "-$signal" "$setup_pid" 2>/dev/null || true
  fi
  rc=0
  wait "$setup_pid" || rc=$?
  ((rc == status)) || fail "$what: the set-up ended with status $rc, not $status: $(cat "$dir/interrupted.log")"
  grep -q 'set up$' "$dir/interrupted.log" && fail "$what: the signal was held until the set-up was done"
  [[ -f "$prefix/.mte-prefix" ]] && fail "$what: the set-up left a prefix that says it is ready"
  [[ -e "$prefix" ]] && fail "$what: the half-made prefix was not removed"
  mte_test_until 30 none_with "WINEPREFIX=$prefix" ||
    fail "$what: the set-up left Wine running: $(processes_with "WINEPREFIX=$prefix" | tr '\n' ' ')"
  grep -q 'the set-up of the Wine prefix was interrupted' "$dir/interrupted.log" ||
    fail "$what: the set-up did not say it was interrupted: $(cat "$dir/interrupted.log")"
done <<'SIGNALS'
group INT 130
process TERM 143
SIGNALS

# A set-up killed outright cleans up nothing; the next one finds its half-made prefix, removes it
# and makes it again.
start_setup killed
mte_test_until 120 grep -q 'setting up the Wine prefix' "$dir/killed.log" ||
  fail "the second set-up never began: $(cat "$dir/killed.log")"
sleep 1
kill -KILL -- "-$setup_pid" 2>/dev/null || true
wait "$setup_pid" 2>/dev/null || true
start_setup again
rc=0
mte_test_wait_gone "$setup_pid" 300 || fail "the set-up after a killed one did not end in 300 s"
wait "$setup_pid" || rc=$?
((rc == 0)) || fail "the set-up after a killed one failed ($rc): $(cat "$dir/again.log")"
grep -q 'removing the half-made Wine prefix' "$dir/again.log" ||
  fail "the set-up after a killed one did not remove the half-made prefix: $(cat "$dir/again.log")"
[[ -f "$prefix/.mte-prefix" && -f "$prefix/system.reg" ]] || fail "the set-up after a killed one left no whole prefix"

# The tests' session of a tree that is then removed (a clone deleted after its tests): its
# reaper, desktop and Xvfb end at once, not after a round of waiting on files that are gone.
gone_tree="$dir/gone"
mkdir -p "$gone_tree"
ln -s "$prefix" "$gone_tree/wineprefix"
(
  export MTE_WINE_DESKTOP=0 MTE_DESKTOP_RUN="$MTE_TEST_TREE/tests/e2e/desktop_run.exe" MTE_TEST_SESSION="gone.$$"
  mte_wine_env "$gone_tree/wineprefix" "$arch"
  mte_wine_session_enter
  mte_wine_session_read >"$dir/session"
)
read -r reaper anchor xvfb _ <"$dir/session" || fail "no session was made"
rm -rf "$gone_tree"
for pid in "$reaper" "$anchor" "$xvfb"; do
  mte_test_wait_gone "$pid" 30 || fail "process $pid ($(cat "/proc/$pid/comm" 2>/dev/null)) of a session whose tree is gone still runs after 30 s"
  kill -KILL "$pid" 2>/dev/null || true
done

mte_test_done
