# shellcheck shell=bash
# One exit trap per script that ends, on any exit, each process the script started, newest
# first. Only what was registered here is touched: never other users' Wine or Xvfb, nor what
# another command shares (the prefix's wineserver ends by itself with its last program).
#   mte_on_exit <command...>   run the command when the script exits
#   mte_kill_on_exit <pid>     end that process when the script exits (mte_kill_pid)
#   mte_group_helper           the path of run_group (built on first use): it runs a command in
#                              a process group of its own and ends the whole group with it
#   mte_group_end_on_exit <pid>  have that run_group end its group when the script exits
#   mte_run_group <command...>   runs a command in a session of its own and waits for it
#   mte_fg <command...>          the same for a shell function or a short wait
#   mte_step <name> <log> <command...>   one step of a command, logged, in a group of its own
#   mte_with_build_lock <preset> <command...>   runs it as the one builder of build/<preset>
# Whatever a command waits for, it waits with `wait`, which a signal to the command's own process
# ends at once, as Ctrl-C to its whole group does.
# A process is named by its pid and its start time: once it has ended, its pid may soon name
# another process (the machine's pids wrap around), which must never be touched.
# A signal (Ctrl-C, SIGTERM, SIGHUP) says so and ends the script with 128 + its number. A second
# one while the script is ending makes it end what is left at once (SIGKILL), never later.

if [[ -n "${MTE_CLEANUP_SOURCED:-}" ]]; then return 0; fi
MTE_CLEANUP_SOURCED=1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

MTE_EXIT_ACTIONS=()
# Set once the script is ending and another signal came: nothing may then wait politely.
MTE_HURRY=
# While the exit actions run with their output hidden, a copy of the script's stderr, for what
# a second signal says. Only then: a copy kept all along would be inherited by everything the
# script starts, detached helpers too, and hold its output open.
MTE_ACTION_STDERR=

mte_on_exit() {
  local quoted
  printf -v quoted '%q ' "$@"
  MTE_EXIT_ACTIONS+=("$quoted")
}

mte_run_exit_actions() {
  local i
  exec {MTE_ACTION_STDERR}>&2
  for ((i = ${#MTE_EXIT_ACTIONS[@]} - 1; i >= 0; i--)); do
    eval "${MTE_EXIT_ACTIONS[i]}" >/dev/null 2>&1 || true
  done
  exec {MTE_ACTION_STDERR}>&-
  MTE_ACTION_STDERR=
  MTE_EXIT_ACTIONS=()
}

# The start time of a process, in clock ticks since boot (the 22nd field of its stat line),
# into MTE_START_TIME; empty once it has ended, also while it waits as a zombie for a parent
# (init, for an orphan) to reap it. Read in this shell: a Ctrl-C reaches a command
# substitution's subshell too, which would then take a live process for one that has ended.
mte_read_start_time() {
  local stat fields
  MTE_START_TIME=
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
  read -ra fields <<<"${stat##*) }"
  [[ "${fields[0]}" != [ZX] ]] || return 0
  MTE_START_TIME="${fields[19]}"
}

mte_start_time() {
  mte_read_start_time "$1"
  echo "$MTE_START_TIME"
}

# True while the process of that pid and start time lives.
mte_alive() {
  mte_read_start_time "$1"
  [[ -n "$2" && "$MTE_START_TIME" == "$2" ]]
}

# Waits up to the given tenths of a second for a process to end; false if it still runs.
mte_wait_gone() {
  local pid="$1" tenths="$2" start="$3" i
  for ((i = 0; i < tenths; i++)); do
    mte_alive "$pid" "$start" || return 0
    [[ -n "$MTE_HURRY" ]] && return 1
    sleep 0.1
  done
  ! mte_alive "$pid" "$start"
}

# Ends a process we started: politely, then for good after a bounded wait.
mte_kill_pid() {
  local pid="$1" start="${2:-}"
  [[ -n "$pid" ]] || return 0
  if [[ -z "$start" ]]; then
    mte_read_start_time "$pid"
    start="$MTE_START_TIME"
  fi
  mte_alive "$pid" "$start" || return 0
  kill "$pid" 2>/dev/null || return 0
  mte_wait_gone "$pid" 100 "$start" || ! mte_alive "$pid" "$start" || kill -KILL "$pid" 2>/dev/null || true
  # A child of this shell is reaped here, where the exit actions' output is hidden: reaped
  # later, the shell would tell the user it was killed.
  wait "$pid" 2>/dev/null || true
}

# A temporary file or directory of this command that goes when it exits; one left by a command
# that was killed outright (SIGKILL runs no trap) goes with the next command that makes one of
# its kind. Its name carries the pid of the command that made it.
#   mte_temp <variable> <kind> [-d]   sets the variable to the path
mte_temp() {
  local variable="$1" kind="$2" base="${TMPDIR:-/tmp}" left pid made
  for left in "$base/$kind".[0-9]*.*; do
    [[ -O "$left" ]] || continue
    pid="${left#"$base/$kind".}"
    pid="${pid%%.*}"
    [[ -d "/proc/$pid" ]] || rm -rf -- "$left"
  done
  made="$(mktemp ${3:+"$3"} "$base/$kind.$$.XXXXXX")" || mte_die "cannot make a file in $base"
  mte_on_exit rm -rf "$made"
  printf -v "$variable" %s "$made"
}

mte_kill_on_exit() {
  mte_on_exit mte_kill_pid "$1" "$(mte_start_time "$1")"
}

# The helper is a small Linux program, built from its source beside this file into build/tools
# (g++ is one of the packages the commands install). Two commands may build it at once.
mte_group_helper() {
  local source="$MTE_ROOT/scripts/lib/run_group.cpp" dir="$MTE_ROOT/build/tools" tool
  tool="$dir/run_group"
  if [[ ! -x "$tool" || "$source" -nt "$tool" ]]; then
    mkdir -p "$dir" || mte_die "cannot make $(mte_path "$dir")"
    (
      flock -x 9
      if [[ ! -x "$tool" || "$source" -nt "$tool" ]]; then
        g++ -std=c++20 -O2 -Wall -Wextra -o "$tool.$$" "$source" >"$dir/run_group.log" 2>&1 &&
          mv -f "$tool.$$" "$tool"
      fi
    ) 9>"$dir/.lock" ||
      mte_die "could not build the helper $(mte_path "$tool") (log: $(mte_path "$dir/run_group.log"))"
  fi
  echo "$tool"
}

# How a watched program of a run_group report ended: "exit <code>", "signal <number>", or
# nothing when it was not seen to end.
mte_group_ending() {
  local report="$1" name="${2:0:15}" program how
  [[ -f "$report" ]] || return 0
  while read -r program how; do
    [[ "$program" == "$name" ]] && { echo "$how"; return 0; }
  done <"$report"
  return 0
}

# "SIGKILL" for 9.
mte_signal_name() {
  local name
  name="$(kill -l "$1" 2>/dev/null)" && echo "SIG$name" || echo "signal $1"
}

# Asks run_group (pid, start time) to end its group, and waits until it has (it gives the
# group 5 s to obey SIGTERM, then uses SIGKILL). A second signal to this script asks it again:
# SIGKILL now.
mte_group_end() {
  local pid="$1" start="$2" hurried="" i
  mte_alive "$pid" "$start" || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 200; i++)); do
    mte_alive "$pid" "$start" || return 0
    if [[ -n "$MTE_HURRY" && -z "$hurried" ]]; then
      kill -TERM "$pid" 2>/dev/null
      hurried=1
    fi
    sleep 0.1
  done
  ! mte_alive "$pid" "$start" || kill -KILL "$pid" 2>/dev/null || true
}

mte_group_end_on_exit() {
  mte_on_exit mte_group_end "$1" "$(mte_start_time "$1")"
}

# Runs "$@" in a process group of its own and waits for it. Unlike a foreground command, the
# wait ends at once on a signal, to this shell alone as well as to its group (bash holds a trap
# until a foreground command ends), and the exit trap then ends the whole group (ctest with
# every test it started), instead of trusting a child that may swallow the signal and exit 0.
# With MTE_GROUP_RECORD naming a file, the group is written there while it runs (see
# mte_end_left_group).
MTE_CHILD_GROUP=
MTE_GROUP_RECORD=
mte_run_group() {
  mte_run_group_logged "" "$@"
}

# The same with the group's output in a log. Only the group's: what this shell says of a signal
# while it waits must reach the user.
#   mte_run_group_logged <log, or "" for this shell's output> <command...>
mte_run_group_logged() {
  local rc=0 log="$1"
  shift
  if [[ -n "$log" ]]; then
    setsid "$@" </dev/null >"$log" 2>&1 &
  else
    setsid "$@" </dev/null &
  fi
  MTE_CHILD_GROUP=$!
  [[ -z "$MTE_GROUP_RECORD" ]] || echo "$MTE_CHILD_GROUP $(mte_start_time "$MTE_CHILD_GROUP")" >"$MTE_GROUP_RECORD"
  wait "$MTE_CHILD_GROUP" || rc=$?
  MTE_CHILD_GROUP=
  [[ -z "$MTE_GROUP_RECORD" ]] || rm -f "$MTE_GROUP_RECORD"
  return "$rc"
}

# The same for a shell function or a short wait, which a session of their own (setsid) cannot
# run: "$@" runs in the background, in this command's own process group (a signal to the whole
# group, SIGKILL too, reaches it as it would a foreground command), and is waited for, so that
# a signal to this shell alone is served at once; the exit trap then ends it with SIGTERM. Its
# output is this shell's, its input none. A redirection of this function's own output would take
# what the shell says of a signal too: redirect inside "$@". In a subshell that is itself waited
# for so, a signal is passed on to "$@" as SIGTERM, and the subshell ends once "$@" has.
MTE_FG_PID=
mte_fg() {
  local rc=0 pid
  "$@" </dev/null &
  pid=$!
  if [[ "$BASHPID" != "$$" ]]; then
    trap 'kill -TERM "$pid" 2>/dev/null; wait "$pid"; exit 143' TERM INT HUP
    wait "$pid" || rc=$?
    trap - TERM INT HUP
    return "$rc"
  fi
  MTE_FG_PID=$pid
  wait "$pid" || rc=$?
  MTE_FG_PID=
  return "$rc"
}

# Ends a process group, politely, then for good: each process of it ends its own children
# before it goes (a run its Wine programs and its Xvfb), so the group gets the given tenths of a
# second for that before SIGKILL, cut short by a second signal.
mte_end_group() {
  local group="$1" tenths="$2" i
  kill -TERM -- "-$group" 2>/dev/null || return 0
  for ((i = 0; i < tenths; i++)); do
    kill -0 -- "-$group" 2>/dev/null || return 0
    [[ -n "$MTE_HURRY" ]] && break
    sleep 0.1
  done
  kill -KILL -- "-$group" 2>/dev/null || true
}

mte_end_child_group() {
  local group="$MTE_CHILD_GROUP"
  [[ -n "$group" ]] || return 0
  MTE_CHILD_GROUP=
  mte_end_group "$group" 200
  # Reaped here, where the exit actions' output is hidden: reaped later, the shell would tell
  # the user that it was killed.
  wait "$group" 2>/dev/null || true
}

# What mte_fg waits for ends its own children on SIGTERM (the prefix set-up its Wine programs and
# its half-made prefix), given 10 s for that.
mte_end_fg() {
  local pid="$MTE_FG_PID" i
  [[ -n "$pid" ]] || return 0
  MTE_FG_PID=
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    [[ -n "$MTE_HURRY" ]] && break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# A command killed outright (SIGKILL runs no trap) leaves the groups it waited for running
# without it: a build, or ctest with its tests. The next command that takes the same lock finds
# such a group in the record, ends it before it begins (saying so), and so never shares a
# build tree, a desktop or a log with it.
#   mte_end_left_group <record> <what ran there, for the message>
mte_end_left_group() {
  local record="$1" what="$2" pid start
  read -r pid start 2>/dev/null <"$record" || return 0
  if mte_alive "$pid" "$start"; then
    mte_say "left running by a command that was killed: $what (process group $pid); ending it first"
    mte_end_group "$pid" 200
  fi
  rm -f "$record"
}

# Runs one step with its output in a log, in a process group of its own (mte_run_group); on
# failure shows the end of the log and returns 1. "$@" is a command, not a shell function.
mte_step() {
  local name="$1" log="$2"
  shift 2
  mte_say "$name"
  if mte_run_group_logged "$log" "$@"; then
    return 0
  fi
  echo "---- last lines of $(mte_path "$log") ----" >&2
  tail -n 60 "$log" >&2
  echo "----" >&2
  return 1
}

# Runs "$@" holding the build lock of one of the clone's build trees (win32, win64, host...), so
# that two commands never build it at once (the second waits, and then finds the work done; a
# build that a killed command left running is ended first).
#   mte_with_build_lock <preset> <command...>
mte_with_build_lock() {
  local rc=0 preset="$1" lock
  shift
  lock="$MTE_ROOT/build/.$preset-build.lock"
  mte_check_writable "$MTE_ROOT/build"
  mkdir -p "$MTE_ROOT/build"
  { exec 6>>"$lock"; } 2>/dev/null || mte_check_writable "$lock"
  if ! flock -n 6; then
    mte_say "another command is building build/$preset; waiting for it"
    mte_fg flock 6
  fi
  local MTE_GROUP_RECORD="$MTE_ROOT/build/.$preset-build.group"
  mte_end_left_group "$MTE_GROUP_RECORD" "a build of build/$preset"
  "$@" 6>&- || rc=$?
  exec 6>&-
  return "$rc"
}

mte_exit_trap() {
  local rc=$?
  trap - EXIT
  trap 'mte_hurry' INT TERM HUP
  # A second Ctrl-C also reaches the sleeps and waits below, which then fail: under errexit
  # that would end this shell on the spot, before what it started has been ended.
  set +e
  mte_end_fg
  mte_end_child_group
  mte_run_exit_actions
  exit "$rc"
}

mte_hurry() {
  [[ -n "$MTE_HURRY" ]] && return 0
  MTE_HURRY=1
  printf '==> ending what is left at once\n' >&"${MTE_ACTION_STDERR:-2}"
}

# A signal says so, then ends the script the way the shell would (128 + its number).
mte_signal_exit() {
  trap 'mte_hurry' INT TERM HUP
  printf '==> %s: ending what this command started\n' "$1" >&2
  exit "$2"
}

trap mte_exit_trap EXIT
trap 'mte_signal_exit "interrupted (SIGINT)" 130' INT
trap 'mte_signal_exit "terminated (SIGTERM)" 143' TERM
trap 'mte_signal_exit "hung up (SIGHUP)" 129' HUP
