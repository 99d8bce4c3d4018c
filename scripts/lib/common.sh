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
