# shellcheck shell=bash
# One exit trap per script that ends, on any exit, each process the script started, newest
# first. Only what was registered here is touched: never other users' Wine or Xvfb, nor what
# another command shares (the prefix's wineserver ends by itself with its last program).
#   mte_on_exit <command...>   run the command when the script exits
#   mte_kill_on_exit <pid>     end that process when the script exits (mte_kill_pid)
#   mte_group_helper           the path of run_group (built on first use): it runs a command in
#                              a process group of its own and ends the whole group with it
#   mte_group_end_on_exit <pid>  have that run_group end its group when the script exits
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
# wait ends at once on Ctrl-C, and the exit trap then ends the whole group (ctest with every
# test it started), instead of trusting a child that may swallow the signal and exit 0.
MTE_CHILD_GROUP=
mte_run_group() {
  local rc=0
  setsid "$@" </dev/null &
  MTE_CHILD_GROUP=$!
  wait "$MTE_CHILD_GROUP" || rc=$?
  MTE_CHILD_GROUP=
  return "$rc"
}

# Each process of the group ends its own children before it goes (a run its Wine programs
# and its Xvfb), so the group gets time for that before SIGKILL.
mte_end_child_group() {
  local group="$MTE_CHILD_GROUP" i
  [[ -n "$group" ]] || return 0
  MTE_CHILD_GROUP=
  kill -TERM -- "-$group" 2>/dev/null || return 0
  for ((i = 0; i < 200; i++)); do
    kill -0 -- "-$group" 2>/dev/null || return 0
    [[ -n "$MTE_HURRY" ]] && break
    sleep 0.1
  done
  kill -KILL -- "-$group" 2>/dev/null || true
}

mte_exit_trap() {
  local rc=$?
  trap - EXIT
  trap 'mte_hurry' INT TERM HUP
  # A second Ctrl-C also reaches the sleeps and waits below, which then fail: under errexit
  # that would end this shell on the spot, before what it started has been ended.
  set +e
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
