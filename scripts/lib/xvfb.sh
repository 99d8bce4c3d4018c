# shellcheck shell=bash
# A private X display for programs that need one.
#   mte_xvfb_start   starts Xvfb on a free display number, exports DISPLAY, sets MTE_XVFB_PID,
#                    and ends it when the script exits (cleanup.sh)

if [[ -n "${MTE_XVFB_SOURCED:-}" ]]; then return 0; fi
MTE_XVFB_SOURCED=1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh"

MTE_XVFB_SCREEN="${MTE_XVFB_SCREEN:-1024x768x24}"

# Starts a detached Xvfb and prints "<pid> <display number>" once it accepts clients.
# The server picks the first free display number itself (-displayfd), so two callers never
# race for one. With "detach", the server outlives this shell's process group.
mte_xvfb_spawn() {
  local detach="${1:-}" numfile pid num='' i
  command -v Xvfb >/dev/null || mte_die "Xvfb is not installed (package xvfb)"
  numfile="$(mktemp "${TMPDIR:-/tmp}/mte-xvfb.XXXXXX")"
  if [[ -n "$detach" ]]; then
    setsid Xvfb -displayfd 3 -screen 0 "$MTE_XVFB_SCREEN" -nolisten tcp -noreset \
      3>"$numfile" </dev/null >/dev/null 2>&1 &
  else
    Xvfb -displayfd 3 -screen 0 "$MTE_XVFB_SCREEN" -nolisten tcp -noreset \
      3>"$numfile" </dev/null >/dev/null 2>&1 &
  fi
  pid=$!
  # Xvfb writes the number only when it is ready; allow a slow, busy machine a minute.
  for ((i = 0; i < 600; i++)); do
    read -r num <"$numfile" 2>/dev/null || true
    [[ "$num" =~ ^[0-9]+$ ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$numfile"
  if ! [[ "$num" =~ ^[0-9]+$ ]]; then
    kill "$pid" 2>/dev/null || true
    mte_die "Xvfb did not start"
  fi
  echo "$pid $num"
}

mte_xvfb_start() {
  local pid num
  read -r pid num < <(mte_xvfb_spawn)
  [[ -n "${num:-}" ]] || exit 1
  export MTE_XVFB_PID="$pid"
  mte_on_exit mte_kill_pid "$pid"
  export DISPLAY=":$num"
  mte_say "Xvfb on display $DISPLAY (pid $pid)"
}
