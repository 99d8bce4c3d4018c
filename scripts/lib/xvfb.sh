# shellcheck shell=bash
# A private X display for programs that need one.
#   mte_xvfb_start   starts Xvfb on a free display number, exports DISPLAY, sets MTE_XVFB_PID,
#                    and ends it when the script exits (cleanup.sh), after what was registered
#                    later (the programs that use it); it also ends if the script is killed
#   mte_xvfb_spawn   the same, detached from this script: prints "<pid> <number>"

if [[ -n "${MTE_XVFB_SOURCED:-}" ]]; then return 0; fi
MTE_XVFB_SOURCED=1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh"

MTE_XVFB_SCREEN="${MTE_XVFB_SCREEN:-1024x768x24}"

# Starts Xvfb out of the terminal's reach (a hang-up would reset it under the programs that
# use it), with "$@" in front of it, and sets MTE_XVFB_LAUNCHED (its pid) and MTE_XVFB_NUMBER
# once it accepts clients. The server picks the first free display number itself and writes
# it down a pipe (-displayfd), so two callers never race for one, and no file is left behind.
mte_xvfb_launch() {
  local fd number=''
  command -v Xvfb >/dev/null || mte_die "Xvfb is not installed (package xvfb)"
  exec {fd}< <(exec setsid "$@" Xvfb -displayfd 3 -screen 0 "$MTE_XVFB_SCREEN" -nolisten tcp -noreset \
    3>&1 </dev/null >/dev/null 2>&1)
  MTE_XVFB_LAUNCHED=$!
  # A slow, busy machine may take a while; allow it a minute.
  read -r -t 60 number <&"$fd" || true
  exec {fd}<&-
  if ! [[ "$number" =~ ^[0-9]+$ ]]; then
    kill "$MTE_XVFB_LAUNCHED" 2>/dev/null || true
    return 1
  fi
  MTE_XVFB_NUMBER="$number"
}

mte_xvfb_spawn() {
  mte_xvfb_launch || mte_die "Xvfb did not start"
  echo "$MTE_XVFB_LAUNCHED $MTE_XVFB_NUMBER"
}

mte_xvfb_start() {
  # A child of this shell that goes when the shell goes, whatever ends the shell.
  mte_xvfb_launch setpriv --pdeathsig TERM -- || mte_die "Xvfb did not start"
  mte_kill_on_exit "$MTE_XVFB_LAUNCHED"
  export MTE_XVFB_PID="$MTE_XVFB_LAUNCHED"
  export DISPLAY=":$MTE_XVFB_NUMBER"
  mte_say "Xvfb on display $DISPLAY (pid $MTE_XVFB_PID)"
}
