#!/usr/bin/env bash
# Each Wine program's output ends with the program, as ctest sees it through scripts/wine-exec.
# The first program in an idle prefix is the one whose start brings up the wineserver and
# Wine's own processes; none of them may keep that program's output open, or ctest would wait
# for the quick program until a slower one beside it ends, and blame it for the other's time.
# Both programs are cmd.exe, fed and ended through their standard input.
#
# The clone's prefix may be in use (a run's window open beside the tests), so the test makes a
# prefix of its own from it, where no wineserver runs yet: the files linked, and the registry,
# which the wineserver rewrites in place, copied.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$MTE_ROOT/scripts/lib/wine.sh"

export MTE_WINE_DESKTOP=0
mte_wine_env "$MTE_TEST_TREE/wineprefix"
mte_wine_prefix_ensure
prefix="$MTE_TEST_DIR/wineprefix"
cp -al "$WINEPREFIX" "$prefix"
for file in "$WINEPREFIX"/*.reg "$WINEPREFIX"/.update-timestamp; do
  # A copy taken while the clone's wineserver saves the file would be cut short: taken again.
  for ((i = 0; i < 10; i++)); do
    cp --remove-destination "$file" "$prefix/" && cmp -s "$file" "$prefix/${file##*/}" && break
    sleep 0.2
  done
done
mte_wine_env "$prefix"
export MTE_DESKTOP_RUN="$MTE_TEST_TREE/tests/e2e/desktop_run.exe"
# This prefix is the test's alone: its wineserver may be waited for and ended.
mte_wine_stop_on_exit
mte_on_exit mte_wine_session_stop

# Starts cmd.exe under wine-exec; its output goes through a pipe to cat, whose end is the
# moment the output closed. Sets <name>_in (descriptor to feed it) and <name>_cat (cat's pid).
start_cmd() {
  local name="$1" fifo="$MTE_TEST_DIR/$1.in" fd
  mkfifo "$fifo"
  exec {fd}<>"$fifo"
  {
    "$MTE_ROOT/scripts/wine-exec" cmd.exe <"$fifo" 2>&1 {fd}>&- &
    echo "$! $(mte_start_time "$!")" >"$MTE_TEST_DIR/$name.pid"
    rc=0
    wait "$!" || rc=$?
    echo "exit $rc" >"$MTE_TEST_DIR/$name.rc"
  } | cat >"$MTE_TEST_DIR/$name.out" &
  printf -v "${name}_cat" %s "$!"
  printf -v "${name}_cat_start" %s "$(mte_start_time "$!")"
  printf -v "${name}_in" %s "$fd"
  mte_kill_on_exit "$!"
  mte_on_exit mte_kill_pid_in "$MTE_TEST_DIR/$name.pid"
}

mte_kill_pid_in() {
  local pid start
  read -r pid start 2>/dev/null <"$1" && mte_kill_pid "$pid" "$start"
}

# wine-exec's exit code, once its shell has written it.
exit_of() {
  local i
  for ((i = 0; i < 300; i++)); do
    [[ -s "$MTE_TEST_DIR/$1.rc" ]] && break
    sleep 0.1
  done
  cat "$MTE_TEST_DIR/$1.rc" 2>/dev/null
}

# Waits until the program has echoed the word, so it surely runs.
wait_for_output() {
  local name="$1" word="$2" i
  for ((i = 0; i < 1200; i++)); do
    grep -q "$word" "$MTE_TEST_DIR/$name.out" 2>/dev/null && return 0
    sleep 0.1
  done
  mte_test_fail "$name printed no '$word' within 2 minutes: $(cat "$MTE_TEST_DIR/$name.out")"
  return 1
}

# The processes that hold the write end of the pipe into the given cat, with their command lines.
holders_of_input() {
  local pipe p
  pipe="$(readlink "/proc/$1/fd/0" 2>/dev/null)" || return 0
  for p in /proc/[0-9]*; do
    [[ "$p" == "/proc/$1" ]] && continue
    if ls -l "$p/fd" 2>/dev/null | grep -qF "$pipe"; then
      printf '  %s %s\n' "${p#/proc/}" "$(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
    fi
  done
}

start_cmd quick
echo "echo quick-runs" >&"$quick_in"
wait_for_output quick quick-runs || mte_test_done
start_cmd slow
echo "echo slow-runs" >&"$slow_in"
wait_for_output slow slow-runs || mte_test_done

echo "exit 3" >&"$quick_in"
if ! mte_test_wait_gone "$quick_cat" 60 "$quick_cat_start"; then
  mte_test_fail "the quick program's output stayed open after it ended, while the slow one ran; held by:
$(holders_of_input "$quick_cat")"
fi
rc="$(exit_of quick)"
[[ "$rc" == "exit 3" ]] || mte_test_fail "wine-exec did not end with the quick program's exit code 3: '$rc'"
mte_alive "$slow_cat" "$slow_cat_start" || mte_test_fail "the slow program ended with the quick one"

echo "exit 0" >&"$slow_in"
mte_test_wait_gone "$slow_cat" 60 "$slow_cat_start" || mte_test_fail "the slow program's output stayed open after it ended"
rc="$(exit_of slow)"
[[ "$rc" == "exit 0" ]] || mte_test_fail "the slow program did not end with 0: '$rc'"
mte_wine_session_stop
mte_test_done
