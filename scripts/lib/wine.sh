# shellcheck shell=bash
# The project's own Wine prefix and the environment every Wine run gets.
#   mte_wine_env [prefix]     exports WINEPREFIX (default: build/win32/wineprefix, or the
#                             WINEPREFIX already set) and the Wine variables, in ja_JP.UTF-8
#   MTE_WINE_DESKTOP=0        (when the prefix is made) no virtual desktop: windows go
#                             straight to the user's own display and window manager
#   mte_wine_prefix_ensure    makes the prefix once, race-free, complete before first use
#   mte_wine_stop_on_exit     ends the prefix's wineserver (and its programs) on exit

if [[ -n "${MTE_WINE_SOURCED:-}" ]]; then return 0; fi
MTE_WINE_SOURCED=1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh"

# Bumped whenever the set-up below changes, so existing prefixes get it on their next use.
MTE_WINE_PREFIX_VERSION=1

mte_wine_env() {
  export WINEPREFIX="${1:-${WINEPREFIX:-$MTE_ROOT/build/win32/wineprefix}}"
  # No Mono or Gecko installer dialog can ever hang a run; no menu entries in $HOME.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINEDEBUG=-all
  # Japanese locale: Wine's ANSI code page becomes 932, which the program's texts are in.
  export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
  unset LANGUAGE
}

mte_wine_marker() { echo "$WINEPREFIX/.mte-prefix"; }

mte_wine_prefix_ready() {
  [[ "$(cat "$(mte_wine_marker)" 2>/dev/null)" == "$MTE_WINE_PREFIX_VERSION" ]]
}

# Settings read when the prefix's wineserver starts; imported while it is stopped.
mte_wine_registry() {
  echo REGEDIT4
  if [[ "${MTE_WINE_DESKTOP:-1}" != 0 ]]; then
    cat <<'REG'

; Wine's virtual desktop: it draws window frames, and without a window manager it saves the
; two seconds winex11 otherwise waits on every window close.
[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="800x600"
REG
  fi
  cat <<'REG'

; A crash prints its backtrace and ends the process; no dialog waits for a click.
[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

; The same as WINEDLLOVERRIDES, for anyone who runs wine in this prefix by hand.
[HKEY_CURRENT_USER\Software\Wine\DllOverrides]
"mscoree"=""
"mshtml"=""
"winemenubuilder.exe"=""
REG
}

mte_wine_prefix_build() {
  local fresh=
  [[ -f "$WINEPREFIX/system.reg" ]] || fresh=1
  mte_say "setting up the Wine prefix $WINEPREFIX"
  # No display while booting: nothing may open a window here.
  if [[ -n "$fresh" ]]; then
    env -u DISPLAY WINEARCH=win32 wineboot -i >/dev/null 2>&1 \
      || mte_die "wineboot -i failed for $WINEPREFIX"
  else
    env -u DISPLAY wineboot -u >/dev/null 2>&1 || mte_die "wineboot -u failed for $WINEPREFIX"
  fi
  mte_wine_wait

  # Caption buttons are glyphs of the Marlett font. Debian's Wine does not find the fonts in
  # its own data directory, and without Marlett they come out as the letters "0 1 r".
  # Only Marlett: Wine's Tahoma would win over the Japanese font and lose the kanji.
  local marlett=/usr/share/wine/fonts/marlett.ttf
  if [[ -f "$marlett" ]]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp -f "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf"
  else
    mte_warn "$marlett is missing (package fonts-wine): caption buttons will draw as letters"
  fi

  local reg="$WINEPREFIX/drive_c/mte-settings.reg"
  mte_wine_registry >"$reg"
  env -u DISPLAY wine reg import 'C:\mte-settings.reg' >/dev/null 2>&1 \
    || mte_die "could not import the Wine settings into $WINEPREFIX"
  rm -f "$reg"
  # The registry reaches user.reg when the server ends; the next start reads it.
  mte_wine_wait

  local marker
  marker="$(mte_wine_marker)"
  echo "$MTE_WINE_PREFIX_VERSION" >"$marker.tmp" && mv -f "$marker.tmp" "$marker"
}

mte_wine_prefix_ensure() {
  [[ -n "${WINEPREFIX:-}" ]] || mte_wine_env
  mte_wine_prefix_ready && return 0
  command -v wine >/dev/null || mte_die "wine is not installed (packages wine, wine32:i386)"
  mkdir -p "$(dirname "$WINEPREFIX")"
  local lock
  lock="$(dirname "$WINEPREFIX")/.$(basename "$WINEPREFIX").lock"
  # Whoever comes first builds it; everyone else waits here and then finds it ready.
  (
    flock -x 9
    mte_wine_prefix_ready || mte_wine_prefix_build
  ) 9>"$lock" || exit 1
}

# Waits for the prefix's wineserver to end by itself, and ends it when it takes too long.
mte_wine_wait() {
  timeout 120 wineserver -w >/dev/null 2>&1 || mte_wine_stop
}

mte_wine_stop() {
  local prefix="${1:-${WINEPREFIX:-}}"
  [[ -n "$prefix" && -d "$prefix" ]] || return 0
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" timeout 30 wineserver -w >/dev/null 2>&1 || true
}

mte_wine_stop_on_exit() {
  mte_on_exit mte_wine_stop "$WINEPREFIX"
}

# For a Wine run without DISPLAY (ctest by hand on a machine with no screen): shares one
# private Xvfb among all such runs in the prefix, and exports DISPLAY for it. The caller keeps
# file descriptor 8 open for as long as its Wine program runs; the Xvfb ends, through a
# detached reaper, once no run holds it and the prefix's wineserver has ended.
# Lock order, everywhere: users, then display.
mte_wine_shared_display() {
  local base
  base="$(dirname "$WINEPREFIX")/.$(basename "$WINEPREFIX")"
  local users="$base.users.lock" display="$base.display.lock" state="$base.display"
  exec 8>"$users"
  flock -s 8

  local pid='' num=''
  exec 9>"$display"
  flock -x 9
  { read -r pid num <"$state"; } 2>/dev/null || true
  if ! [[ -n "$pid" && "$(cat "/proc/$pid/comm" 2>/dev/null)" == Xvfb ]]; then
    source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
    read -r pid num < <(mte_xvfb_spawn detach 8>&- 9>&-)
    [[ -n "${num:-}" ]] || mte_die "could not start Xvfb for $WINEPREFIX"
    echo "$pid $num" >"$state"
    # shellcheck disable=SC2016 # expanded by the reaper's shell
    setsid bash -c '
      exec 8>"$1"; flock -x 8
      exec 9>"$2"; flock -x 9
      timeout 120 wineserver -w >/dev/null 2>&1
      kill "$4" 2>/dev/null
      rm -f "$3"
    ' mte-xvfb-reaper "$users" "$display" "$state" "$pid" </dev/null >/dev/null 2>&1 8>&- 9>&- &
  fi
  exec 9>&-
  export DISPLAY=":$num"
}
