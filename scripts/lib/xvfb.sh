# shellcheck shell=bash
# A private X display for programs that need one.
#   mte_xvfb_start   starts Xvfb on a free display number, exports DISPLAY, sets MTE_XVFB_PID,
#                    and ends it when the script exits (cleanup.sh), after what was registered
#                    later (the programs that use it); it also ends if the script is killed
#   mte_xvfb_spawn detach   the same, detached from this script: prints "<pid> <number>"

if [[ -n "${MTE_XVFB_SOURCED:-}" ]]; then return 0; fi
MTE_XVFB_SOURCED=1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh"

MTE_XVFB_SCREEN="${MTE_XVFB_SCREEN:-1024x768x24}"

# Waits for the display number that Xvfb writes once it accepts clients, and prints it. The
# server picks the first free number itself (-displayfd), so two callers never race for one.
mte_xvfb_wait_number() {
  local pid="$1" numfile="$2" num='' i
  # A slow, busy machine may take a while; allow it a minute.
  for ((i = 0; i < 600; i++)); do
    read -r num <"$numfile" 2>/dev/null || true
    [[ "$num" =~ ^[0-9]+$ ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$numfile"
  [[ "$num" =~ ^[0-9]+$ ]] || return 1
  echo "$num"
}

mte_xvfb_spawn() {
  local numfile pid num
  command -v Xvfb >/dev/null || mte_die "Xvfb is not installed (package xvfb)"
  numfile="$(mktemp "${TMPDIR:-/tmp}/mte-xvfb.XXXXXX")" || mte_die "cannot make a file in ${TMPDIR:-/tmp}"
  setsid Xvfb -displayfd 3 -screen 0 "$MTE_XVFB_SCREEN" -nolisten tcp -noreset \
    3>"$numfile" </dev/null >/dev/null 2>&1 &
  pid=$!
  if ! num="$(mte_xvfb_wait_number "$pid" "$numfile")"; then
    kill "$pid" 2>/dev/null || true
    mte_die "Xvfb did not start"
  fi
  echo "$pid $num"
}

mte_xvfb_start() {
  local numfile pid num
  command -v Xvfb >/dev/null || mte_die "Xvfb is not installed (package xvfb)"
  numfile="$(mktemp "${TMPDIR:-/tmp}/mte-xvfb.XXXXXX")" || mte_die "cannot make a file in ${TMPDIR:-/tmp}"
  # Out of the terminal's reach (a hang-up would reset it under the programs that use it), but
  # a child of this shell, so that it goes when the shell goes, whatever ends the shell.
  setsid setpriv --pdeathsig TERM -- Xvfb -displayfd 3 -screen 0 "$MTE_XVFB_SCREEN" -nolisten tcp -noreset \
    3>"$numfile" </dev/null >/dev/null 2>&1 &
  pid=$!
  mte_on_exit mte_kill_pid "$pid"
  num="$(mte_xvfb_wait_number "$pid" "$numfile")" || mte_die "Xvfb did not start"
  export MTE_XVFB_PID="$pid"
  export DISPLAY=":$num"
  mte_say "Xvfb on display $DISPLAY (pid $pid)"
}
