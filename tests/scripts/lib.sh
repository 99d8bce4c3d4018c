# shellcheck shell=bash
# Shared by the tests of the commands: where things are, and how a test says what went wrong.
#   mte_test_fail <message>        records a failure (the test goes on, and fails at the end)
#   mte_test_wait_gone <pid> <s> [start time]
#                                  waits for a process to end; false if it still runs after s
#   mte_test_until <s> <command>   waits for a command to succeed; false if it never did in s
#   mte_test_display               starts a private Xvfb, standing in for a user's display:
#                                  sets MTE_TEST_DISPLAY (":N") and MTE_TEST_DISPLAY_PID
#   mte_test_start_run <name> [environment...]
#                                  starts scripts/run as a user's terminal would, in a process
#                                  group of its own (Ctrl-C: kill -INT -<pid>), with its output
#                                  in $MTE_TEST_DIR/<name>.log and a mark of its own in the
#                                  environment of all it starts; sets <name>_pid and
#                                  <name>_start (its start time, see cleanup.sh)
#   mte_test_left <name>           what the run <name> started that still runs ("pid name")
#   mte_test_program <name> <exe> [arguments...]
#                                  runs a test program of the win32 build as ctest runs it
#                                  (mte_test_program_start: in the background)
#   mte_test_done                  prints the verdict and exits 0 or 1
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/cleanup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/xvfb.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/wine.sh"

# The tests decide for themselves what the commands see: a probe of the user's own (a file that
# stands in for this machine's kind) would make a test of the real probe test something else.
unset MTE_PROBE32

MTE_TEST_TREE="${MTE_BUILD_TREE:-$MTE_ROOT/build/win32}"
# The runs under test run the build this test belongs to.
MTE_TEST_RUN_ARGS=()
[[ "$(mte_wine_arch_of_tree "$MTE_TEST_TREE")" != win64 ]] || MTE_TEST_RUN_ARGS=(--win64)
# Under scripts/test, in its own temporary directory, which goes with it however it ends.
MTE_TEST_DIR="$(mktemp -d "${MTE_TEST_TMPDIR:-${TMPDIR:-/tmp}}/mte-scripts-test.XXXXXX")"
mte_on_exit rm -rf "$MTE_TEST_DIR"
MTE_TEST_FAILURES=0

mte_test_fail() {
  printf 'FAIL: %s\n' "$*"
  MTE_TEST_FAILURES=$((MTE_TEST_FAILURES + 1))
}

mte_test_wait_gone() {
  local pid="$1" seconds="$2" start="${3:-}" i
  [[ -n "$start" ]] || start="$(mte_start_time "$pid")"
  for ((i = 0; i < seconds * 10; i++)); do
    mte_alive "$pid" "$start" || return 0
    sleep 0.1
  done
  return 1
}

mte_test_until() {
  local seconds="$1" i
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

mte_test_display() {
  mte_xvfb_launch setpriv --pdeathsig TERM -- || mte_die "could not start Xvfb for the test"
  MTE_TEST_DISPLAY_PID="$MTE_XVFB_LAUNCHED"
  mte_kill_on_exit "$MTE_TEST_DISPLAY_PID"
  MTE_TEST_DISPLAY=":$MTE_XVFB_NUMBER"
}

mte_test_start_run() {
  local name="$1" pid
  shift
  # A terminal's foreground job: a group of its own, and SIGINT not ignored (a test that ctest
  # started from a script may have it ignored, and so would every child). Should the test be
  # killed, the run is ended all the same.
  set -m
  env --default-signal=INT "$@" "MTE_TEST_RUN=$name.$$" setpriv --pdeathsig TERM -- "$MTE_ROOT/scripts/run" "${MTE_TEST_RUN_ARGS[@]}" \
    >"$MTE_TEST_DIR/$name.log" 2>&1 &
  pid=$!
  set +m
  mte_kill_on_exit "$pid"
  printf -v "${name}_pid" %s "$pid"
  printf -v "${name}_start" %s "$(mte_start_time "$pid")"
}

# Everything that carries the run's mark and is one of the processes a run starts: its helper,
# desktop_run, Wine's desktop process, the demo helper, the example, a private Xvfb. Wine's
# shared processes (the wineserver, its services) may carry the mark too when the run was
# the first to use the prefix; they are not the run's.
mte_test_left() {
  local mark="MTE_TEST_RUN=$1.$$" environ pid name
  for environ in /proc/[0-9]*/environ; do
    grep -qzx -- "$mark" "$environ" 2>/dev/null || continue
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    name="$(cat "/proc/$pid/comm" 2>/dev/null)" || continue
    case "$name" in
      run_group | desktop_run.exe | explorer.exe | e2e_demo.exe | multithread_exa | Xvfb) echo "$pid $name" ;;
    esac
  done
}

# Runs a test program of the win32 build as ctest runs it (from the build tree, through
# wine-exec), with its output in $MTE_TEST_DIR/<name>.log, and returns its status. In the
# background, so that the test's own end (ctest's timeout, an interrupted scripts/test) ends
# it too.
mte_test_program() {
  local rc=0
  mte_test_program_start "$@"
  wait "$MTE_TEST_PROGRAM_PID" || rc=$?
  return "$rc"
}

# The same, without waiting for it: sets MTE_TEST_PROGRAM_PID.
mte_test_program_start() {
  local name="$1"
  shift
  (cd "$MTE_TEST_TREE" && exec "$MTE_ROOT/scripts/wine-exec" "$@") >"$MTE_TEST_DIR/$name.log" 2>&1 &
  MTE_TEST_PROGRAM_PID=$!
  mte_kill_on_exit "$MTE_TEST_PROGRAM_PID"
}

# The visible window of the example on a display, as a window manager would see it.
mte_test_example_shown() {
  DISPLAY="$1" xdotool search --onlyvisible --name '^MultiThread example$' >/dev/null 2>&1
}

# The last line a run printed, but for the one that a second signal adds while it ends.
mte_test_last_line() {
  mte_test_log_until_ending "$1" | grep -v '^==> ending what is left at once$' | tail -n 1
}

# The run's log, less what Xlib printed once the run was ending on a signal. A Wine program on
# its way out may print that its display went while the display still runs (after one Ctrl-C,
# about one headless run in fifty on a busy machine, with the run's Xvfb shown by its audit log
# to outlive every program of the run; which program was not found, and it gets past the run's
# helper, which leaves out the lines it relays). That says nothing of how the run ended;
# everything before the signal is kept whole.
mte_test_log_until_ending() {
  awk '/^==> (interrupted|terminated|hung up) \(SIG[A-Z]+\): ending what this command started$/ { ending = 1 }
       ending && (/^X connection to .* broken/ || /^XIO: / || /^ +after [0-9]+ requests/) { next }
       { print }' "$MTE_TEST_DIR/$1.log" 2>/dev/null
}

# Known difference of Wine 8, marked as the stand-in's tests mark Wine's: when the Wine desktop's
# window is killed, X destroys the example's windows with it, since they are its children;
# closing the example then may touch a window that no longer exists, and the X error of that
# (BadWindow, on X_UnmapWindow or X_ConfigureWindow) ends the process through Xlib with status 1
# before Windows sees it exit. It is a race inside Wine, seen under both builds (most runs of
# the 64-bit one, a few of the 32-bit one on a busy machine), so a run whose desktop window was
# killed may end either way, and must report either truly.
#   mte_test_known_desktop_kill <what> <status> <last line>: true, with the mark, for Wine's way
mte_test_known_desktop_kill() {
  [[ "$2" == 1 && "$3" == "error: the example's process ended with status 1 without ending as a Windows program"* ]] ||
    return 1
  echo "[ TODO_WINE ] $1: status 1, not 0: Wine's X11 driver ends the process on the BadWindow of a window that died with the desktop"
}

mte_test_done() {
  if ((MTE_TEST_FAILURES > 0)); then
    echo "$MTE_TEST_FAILURES check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# A program of another command that uses the clone's prefix for the whole test, so that the
# runs under test share its wineserver, as they do beside a user's own run: cmd.exe, fed
# through a fifo. mte_test_keeper_answers checks that it still runs and answers.
mte_test_keeper_start() {
  local group fifo="$MTE_TEST_DIR/keeper.in"
  export MTE_WINE_DESKTOP=0
  mte_wine_env "$MTE_TEST_TREE/wineprefix" "$(mte_wine_arch_of_tree "$MTE_TEST_TREE")"
  mte_wine_prefix_ensure
  group="$(mte_group_helper)"
  mkfifo "$fifo"
  exec {MTE_TEST_KEEPER_IN}<>"$fifo"
  "$group" -- "${MTE_WINE_RUN[@]}" env -u DISPLAY "$MTE_WINE" cmd.exe <"$fifo" \
    >"$MTE_TEST_DIR/keeper.out" 2>&1 {MTE_TEST_KEEPER_IN}>&- &
  MTE_TEST_KEEPER_PID=$!
  mte_group_end_on_exit "$MTE_TEST_KEEPER_PID"
  mte_test_keeper_answers start || mte_die "cmd.exe did not start in $WINEPREFIX"
}

mte_test_keeper_answers() {
  echo "echo keeper-$1" >&"$MTE_TEST_KEEPER_IN"
  mte_test_until 60 grep -q "keeper-$1" "$MTE_TEST_DIR/keeper.out"
}
