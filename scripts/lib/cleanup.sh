# shellcheck shell=bash
# One exit trap per script that ends, on any exit, each process the script started, newest
# first. Only what was registered here is touched: never other users' Wine or Xvfb.
#   mte_on_exit <command...>   run the command when the script exits

if [[ -n "${MTE_CLEANUP_SOURCED:-}" ]]; then return 0; fi
MTE_CLEANUP_SOURCED=1

MTE_EXIT_ACTIONS=()

mte_on_exit() {
  local quoted
  printf -v quoted '%q ' "$@"
  MTE_EXIT_ACTIONS+=("$quoted")
}

mte_run_exit_actions() {
  local i
  for ((i = ${#MTE_EXIT_ACTIONS[@]} - 1; i >= 0; i--)); do
    eval "${MTE_EXIT_ACTIONS[i]}" >/dev/null 2>&1 || true
  done
  MTE_EXIT_ACTIONS=()
}

# Ends a process we started, by its id: politely, then for good after a bounded wait.
mte_kill_pid() {
  local pid="$1" i
  [[ -n "$pid" ]] || return 0
  kill "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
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

mte_end_child_group() {
  local group="$MTE_CHILD_GROUP" i
  [[ -n "$group" ]] || return 0
  MTE_CHILD_GROUP=
  kill -TERM -- "-$group" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do
    kill -0 -- "-$group" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$group" 2>/dev/null || true
}

mte_exit_trap() {
  local rc=$?
  trap - EXIT INT TERM HUP
  mte_end_child_group
  mte_run_exit_actions
  exit "$rc"
}

# A signal says so, then ends the script the way the shell would (128 + its number).
mte_signal_exit() {
  printf '==> %s: ending what this command started\n' "$1" >&2
  exit "$2"
}

trap mte_exit_trap EXIT
trap 'mte_signal_exit "interrupted (SIGINT)" 130' INT
trap 'mte_signal_exit "terminated (SIGTERM)" 143' TERM
trap 'mte_signal_exit "hung up (SIGHUP)" 129' HUP
