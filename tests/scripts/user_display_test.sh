#!/usr/bin/env bash
# The win32 tests with DISPLAY set to a running X server, standing in for the user's desktop:
# they must pass as they do without one, and no window may ever appear on that display. The
# end-to-end driver runs the way ctest runs it, through scripts/wine-exec.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$MTE_ROOT/scripts/lib/xvfb.sh"
source "$MTE_ROOT/scripts/lib/wine.sh"

mte_xvfb_start
user_display="$DISPLAY"

# Top-level windows on the user's display, sampled until the driver ends.
windows_on_display() {
  xwininfo -display "$user_display" -root -children 2>/dev/null | grep -cE '^ +0x' || true
}
(
  most=0
  while :; do
    n="$(windows_on_display)"
    ((n > most)) && { most=$n; echo "$most" >"$MTE_TEST_DIR/most"; }
    sleep 0.2
  done
) &
watcher=$!
mte_kill_on_exit "$watcher"

rc=0
mte_test_program driver tests/e2e/e2e_driver.exe "$MTE_TEST_TREE/multithread_example.exe" || rc=$?
after="$(windows_on_display)"
mte_kill_pid "$watcher"
most="$(cat "$MTE_TEST_DIR/most" 2>/dev/null || echo 0)"

((rc == 0)) || { cat "$MTE_TEST_DIR/driver.log"; mte_test_fail "the end-to-end tests failed with DISPLAY=$user_display (exit $rc)"; }
((most == 0)) || mte_test_fail "$most window(s) appeared on the user's display $user_display during the tests"
((after == 0)) || mte_test_fail "$after window(s) are left on the user's display $user_display"

# Leave the prefix as the next test expects it: no session of ours running.
mte_wine_env "$MTE_TEST_TREE/wineprefix"
mte_wine_session_stop
mte_test_done
