# shellcheck shell=bash
# Shared by every script: where the project is, how to speak, how to fail.
# Source it first; the other libraries rely on it.

if [[ -n "${MTE_COMMON_SOURCED:-}" ]]; then return 0; fi
MTE_COMMON_SOURCED=1

MTE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export MTE_ROOT

mte_say() { printf '==> %s\n' "$*" >&2; }
mte_warn() { printf 'warning: %s\n' "$*" >&2; }
mte_die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

# Parallel jobs: every core, but no more than 8, since the machine is shared.
mte_jobs() {
  local n
  n="$(nproc 2>/dev/null || echo 2)"
  ((n > 8)) && n=8
  echo "$n"
}

# Runs "$@" as root: directly when we are root, through sudo otherwise.
# Returns 2 when neither is possible, so the caller can say what to run by hand.
mte_as_root() {
  if ((EUID == 0)); then
    "$@"
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo "$@"
  elif command -v sudo >/dev/null 2>&1 && [[ -t 0 ]]; then
    sudo "$@"
  else
    return 2
  fi
}

# Prints a script's help: its header comment after the #! line, up to the first line of code.
mte_print_help() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$1"
}

# Runs one step with its output in a log; on failure shows the end of the log and returns 1.
mte_step() {
  local name="$1" log="$2"
  shift 2
  mte_say "$name"
  if "$@" >"$log" 2>&1; then
    return 0
  fi
  echo "---- last lines of $log ----" >&2
  tail -n 60 "$log" >&2
  echo "----" >&2
  return 1
}
