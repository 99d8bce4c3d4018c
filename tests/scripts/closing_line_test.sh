#!/usr/bin/env bash
# What the closing line of scripts/test counts, from ctest's logs as they come: every figure in
# test cases, whether ctest ran one case an entry (the host), a whole GoogleTest program an
# entry (Wine), or something else (a script); and programs that cannot run here as the cases
# they hold. Needs no Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$MTE_ROOT/scripts/lib/tally.sh"
dir="$MTE_TEST_DIR"
fail() { mte_test_fail "$@"; }

# A ctest log's closing lines, and a LastTest.log of entries: "<name> <passed> <failed>
# <skipped> <ok>", where a GoogleTest program prints its counts and a plain entry (passed "-")
# prints nothing of GoogleTest's.
ctest_log() {
  local file="$1" total="$2" failed="$3"
  shift 3
  {
    echo "$(((total - failed) * 100 / total))% tests passed, $failed tests failed out of $total"
    local skipped
    for skipped in "$@"; do echo "	  7 - $skipped (Skipped)"; done
  } >"$file"
}
last_test_log() {
  local file="$1" n=0 name passed failed skipped ok
  shift
  : >"$file"
  for entry in "$@"; do
    read -r name passed failed skipped ok <<<"$entry"
    n=$((n + 1))
    {
      echo "$n/$# Testing: $name"
      if [[ "$passed" != - ]]; then
        echo "[  PASSED  ] $passed tests."
        ((failed == 0)) || echo "[  FAILED  ] $failed tests, listed below:"
        ((skipped == 0)) || echo "[  SKIPPED ] $skipped tests, listed below:"
      fi
      [[ "$ok" == yes ]] && echo "Test Passed." || echo "Test Failed."
    } >>"$file"
  done
}

# case | ctest: entries, failed, skipped names | entries of LastTest.log | cases passed failed skipped
check() {
  local name="$1" want="$2" got
  got="$total_passed $total_failed $total_skipped"
  [[ "$got" == "$want" ]] || fail "$name: counted '$got' (passed failed skipped), expected '$want'"
}

# The host: one case an entry, a skipped case inside ctest's total.
total_passed=0 total_failed=0 total_skipped=0 summary=()
ctest_log "$dir/host.log" 20 1 "Seeds.FromTheEnvironment"
last_test_log "$dir/host.last" "a - 0 0 yes"
mte_tally host "$dir/host.log" "$dir/host.last"
check "host" "18 1 1"

# Wine: a program of 7 cases, one of 3 with 2 skipped, a driver that is no GoogleTest program.
total_passed=0 total_failed=0 total_skipped=0 summary=()
ctest_log "$dir/wine.log" 3 0
last_test_log "$dir/wine.last" "race_tests 7 0 0 yes" "monitor_tests 3 0 2 yes" "e2e_driver - 0 0 yes"
mte_tally win32 "$dir/wine.log" "$dir/wine.last"
check "whole programs" "11 0 2"

# A program with failing cases counts each of them, once.
total_passed=0 total_failed=0 total_skipped=0 summary=()
ctest_log "$dir/failing.log" 2 1
last_test_log "$dir/failing.last" "race_tests 5 2 0 no" "monitor_tests 4 0 0 yes"
mte_tally win32 "$dir/failing.log" "$dir/failing.last"
check "failing program" "9 2 0"

# Programs that cannot run here: a GoogleTest program as the cases its lister counts, a script
# as one, and one whose cases cannot be listed is named and counts as nothing.
printf 'MZ ... --gtest_list_tests ...' >"$dir/listed.exe"
printf 'MZ ... --gtest_list_tests ...' >"$dir/unlisted.exe"
printf '#!/bin/sh\n' >"$dir/a_script.sh"
lister() { [[ "$1" == */listed.exe ]] && echo 12; }
total_passed=0 total_failed=0 total_skipped=0 summary=()
mte_tally_skipped win32 "this machine cannot run them" lister \
  "$dir/listed.exe" "$dir/a_script.sh" "$dir/unlisted.exe"
check "skipped programs" "0 0 13"
[[ "${summary[0]}" == *"13 cases in 3 programs skipped: this machine cannot run them"* ]] ||
  fail "the skipped programs' line reads: ${summary[0]}"
[[ "${summary[1]:-}" == *"could not be listed: unlisted.exe"* ]] ||
  fail "the program whose cases could not be listed is not named: ${summary[1]:-(no line)}"

# The closing line says its unit, and adds up what came before.
total_passed=0 total_failed=0 total_skipped=0 summary=()
mte_tally win32 "$dir/wine.log" "$dir/wine.last"
mte_tally_skipped win32 "this machine cannot run them" lister "$dir/listed.exe"
closing="$(mte_tally_finish | tail -n 1)"
[[ "$closing" == "11 passed, 0 failed, 14 skipped (test cases)" ]] || fail "the closing line reads: $closing"

mte_test_done
