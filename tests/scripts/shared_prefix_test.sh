#!/usr/bin/env bash
# Commands that share the clone's prefix, and its one wineserver, at the moments where one
# command's end could take another's programs down with it:
#   - a run that starts just as another run ends (it joins the wineserver then);
#   - a program of the tests, through wine-exec as ctest runs it, that starts just as a run ends;
#   - a run's window kept open on the user's display while the programs' tests run, and the
#     test of each program's output, which needs a wineserver of its own making.
# Each must end as it would alone, and the open window must stay open until it is closed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck disable=SC2154 # <run>_pid and <run>_start are set by mte_test_start_run

ended_its_example() { grep -q 'the example ended with exit code' "$MTE_TEST_DIR/$1.log"; }

# A run ends; the next commands start as the first one's end begins. The first must end
# without waiting for them (a run's demo takes several seconds), and they must go on as alone.
mte_test_start_run ending -u DISPLAY
mte_test_until 240 ended_its_example ending || mte_test_fail "the first run never ended its example:
$(cat "$MTE_TEST_DIR/ending.log")"
mte_test_start_run starting -u DISPLAY
mte_test_program_start program_beside tests/race/race_tests.exe
program=$MTE_TEST_PROGRAM_PID
mte_test_wait_gone "$ending_pid" 240 "$ending_start" || mte_test_fail "the ending run did not end within 4 minutes"
mte_alive "$starting_pid" "$starting_start" ||
  mte_test_fail "the ending run waited for the run that started after it ($(tail -n 1 "$MTE_TEST_DIR/starting.log"))"
for run in ending starting; do
  pid_var="${run}_pid"
  start_var="${run}_start"
  rc=0
  mte_test_wait_gone "${!pid_var}" 240 "${!start_var}" || mte_test_fail "the $run run did not end within 4 minutes"
  wait "${!pid_var}" || rc=$?
  ((rc == 0)) && ended_its_example "$run" ||
    mte_test_fail "the $run run, beside the other's end, ended with $rc:
$(cat "$MTE_TEST_DIR/$run.log")"
done
rc=0
wait "$program" || rc=$?
((rc == 0)) || mte_test_fail "race_tests, started as a run ended, ended with $rc:
$(tail -n 20 "$MTE_TEST_DIR/program_beside.log")"

# A window kept open while the programs' tests run beside it.
mte_test_display
mte_test_start_run open "DISPLAY=$MTE_TEST_DISPLAY"
mte_test_until 240 mte_test_example_shown "$MTE_TEST_DISPLAY" ||
  mte_test_fail "the run's window never showed on $MTE_TEST_DISPLAY:
$(cat "$MTE_TEST_DIR/open.log")"
mte_test_program e2e tests/e2e/e2e_driver.exe "$MTE_TEST_TREE/multithread_example.exe" ||
  mte_test_fail "the end-to-end tests failed beside an open run:
$(tail -n 30 "$MTE_TEST_DIR/e2e.log")"
bash "$(dirname "${BASH_SOURCE[0]}")/output_of_each_program_test.sh" >"$MTE_TEST_DIR/output.log" 2>&1 ||
  mte_test_fail "the test of each program's output failed beside an open run:
$(cat "$MTE_TEST_DIR/output.log")"
if mte_alive "$open_pid" "$open_start" && mte_test_example_shown "$MTE_TEST_DISPLAY"; then
  # Closed as a user without a window manager would: xkill on the Wine desktop window.
  window="$(DISPLAY="$MTE_TEST_DISPLAY" xdotool search --name ' - Wine desktop$' | head -n 1)"
  DISPLAY="$MTE_TEST_DISPLAY" xdotool windowkill "$window"
  rc=0
  mte_test_wait_gone "$open_pid" 60 "$open_start" || mte_test_fail "the open run did not end when its window was closed"
  wait "$open_pid" || rc=$?
  ((rc == 0)) || mte_test_known_desktop_kill "the open run" "$rc" "$(mte_test_last_line open)" ||
    mte_test_fail "the open run ended with $rc when its window was closed:
$(cat "$MTE_TEST_DIR/open.log")"
else
  mte_test_fail "the open run's window went away while the tests ran:
$(cat "$MTE_TEST_DIR/open.log")"
fi
mte_test_done
