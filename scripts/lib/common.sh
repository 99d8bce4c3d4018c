# shellcheck shell=bash
# Shared by every script: where the project is, how to speak, how to fail.
# Source it first; the other libraries rely on it.
#   mte_path <absolute path>    the path as the user can type it from where they stand
#   mte_check_tmpdir            stops with a message if TMPDIR is not a usable directory
#   mte_check_writable <dir>... stops with a message if this user cannot write where it must

if [[ -n "${MTE_COMMON_SOURCED:-}" ]]; then return 0; fi
MTE_COMMON_SOURCED=1

# Through a symbolic link to a command too: the libraries are beside the real file.
MTE_ROOT="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)"
export MTE_ROOT
# Where the user stood when the command started (the commands then work from MTE_ROOT).
MTE_USER_DIR="$PWD"

mte_say() { printf '==> %s\n' "$*" >&2; }
mte_warn() { printf 'warning: %s\n' "$*" >&2; }
mte_die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

mte_path() {
  local path="$1"
  if [[ "$path" == "$MTE_USER_DIR"/* ]]; then
    echo "${path#"$MTE_USER_DIR"/}"
  else
    echo "$path"
  fi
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

# The compilers and mktemp write their temporary files there; a TMPDIR that does not work
# would fail them deep inside a build.
mte_check_tmpdir() {
  local dir="${TMPDIR:-/tmp}"
  [[ -d "$dir" && -w "$dir" && -x "$dir" ]] && return 0
  if [[ -n "${TMPDIR:-}" ]]; then
    mte_die "TMPDIR=$TMPDIR is not a directory this user can write to: point TMPDIR at one, or unset it"
  fi
  mte_die "/tmp is not a directory this user can write to; set TMPDIR to one that is"
}

# Each directory must be one this user can write, or one that can be made here. Says which
# one is not, whose it is, and what to do.
mte_check_writable() {
  local dir existing owner
  for dir in "$@"; do
    existing="$dir"
    while [[ ! -e "$existing" ]]; do existing="$(dirname "$existing")"; done
    [[ -d "$existing" && -w "$existing" && -x "$existing" ]] && continue
    [[ -d "$existing" ]] || mte_die "$(mte_path "$existing") is not a folder, but it is where $(mte_path "$dir") must be made: move it away"
    owner="$(stat -c %U "$existing" 2>/dev/null || echo '?')"
    if [[ -O "$existing" ]]; then
      # Yours, but not writable: running as someone else would not help.
      mte_die "$(mte_path "$existing") is not writable (it is yours, but its permissions, or a read-only file system, keep you from writing it): make it writable (chmod u+w $(mte_path "$existing")), or work in a clone of your own elsewhere (git clone $MTE_ROOT <directory>)"
    fi
    mte_die "this user ($(id -un)) cannot write to $(mte_path "$existing") (it belongs to $owner): run this command as $owner, or in a clone of your own (git clone $MTE_ROOT <directory>)"
  done
}

# Prints a script's help: its header comment after the #! line, up to the first line of code.
mte_print_help() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$1"
}
