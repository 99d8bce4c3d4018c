# shellcheck shell=bash
# The project's own Wine prefix and the environment every Wine run gets.
#   mte_wine_env [prefix] [win32 | win64]
#                             exports WINEPREFIX (default: build/win32/wineprefix, or the
#                             WINEPREFIX already set), Wine's settings, and MTE_WINE: the loader
#                             for that kind of prefix (see mte_wine_loader)
#   mte_wine <command...>     runs a Wine command (wine, wineboot, wineserver) in ja_JP.UTF-8,
#                             the locale that gives Wine the ANSI code page 932 (the script's own
#                             shell keeps the user's locale), with the user's language for what
#                             Linux prints for it, and with no TMPDIR (see below)
#   MTE_WINE_DESKTOP=0        (when the prefix is made) no default virtual desktop: a plain
#                             "wine program" goes straight to the display and its window
#                             manager, and desktop_run.exe gives a run a desktop of its own
#   mte_wine_prefix_ensure    makes the prefix once, race-free, complete before first use
#   mte_wine_stop_on_exit     ends the prefix's wineserver on exit: only for a prefix that no
#                             other command shares (the bench's)
#   mte_wine_session_enter    the tests' shared desktop on a private Xvfb (see below)
#
# The prefix of a build tree is shared by every command of the clone at once (runs, the tests,
# wine-exec), and so is its wineserver. No command waits for it or ends it: a command ends
# its own programs, and the wineserver ends by itself once its last program is gone.
if [[ -n "${MTE_WINE_SOURCED:-}" ]]; then return 0; fi
MTE_WINE_SOURCED=1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh"

# Bumped whenever the set-up below changes, so existing prefixes get it on their next use.
MTE_WINE_PREFIX_VERSION=1

# The 64-bit loader. Debian puts no wine64 on PATH, and its /usr/bin/wine (and wineboot) picks
# the 32-bit loader whenever that is installed, which then fails on a machine that runs no 32-bit
# code, even for a 64-bit exe.
MTE_WINE64="${MTE_WINE64:-/usr/lib/wine/wine64}"

# The Wine that runs a prefix's programs: Debian's wine for the 32-bit prefix, as the program
# has always run; the 64-bit loader itself for the 64-bit one.
mte_wine_loader() {
  case "$1" in
    win32) echo wine ;;
    win64) echo "$MTE_WINE64" ;;
    *) mte_die "no Wine for '$1' (win32 or win64)" ;;
  esac
}

# The kind of prefix a build tree's programs want, from what its configure step recorded.
mte_wine_arch_of_tree() {
  local arch
  arch="$(sed -n 's/^MTE_WINE_ARCH:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null)"
  echo "${arch:-win32}"
}

mte_wine_env() {
  export WINEPREFIX="${1:-${WINEPREFIX:-$MTE_ROOT/build/win32/wineprefix}}"
  MTE_WINE_ARCH="${2:-${MTE_WINE_ARCH:-win32}}"
  MTE_WINE="$(mte_wine_loader "$MTE_WINE_ARCH")"
  export MTE_WINE_ARCH MTE_WINE
  # What a 64-bit program starts runs through the same loader.
  if [[ "$MTE_WINE_ARCH" == win64 ]]; then
    export WINELOADER="$MTE_WINE"
  else
    unset WINELOADER
  fi
  # No Mono or Gecko installer dialog can ever hang a run; no menu entries in $HOME.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINEDEBUG=-all
}

# Debian's wineserver keeps its socket in a directory under TMPDIR, and a Wine program looks
# for it under its own TMPDIR: two commands with different TMPDIRs would each start a
# wineserver of their own for the one prefix. So every Wine command uses /tmp.
# Wine takes its code page from LC_ALL, and nothing from LANGUAGE; but what Linux prints for a
# Wine program (Xlib's word that the display went, a C library error) follows LANGUAGE before
# LC_ALL. So a Wine program gets the user's own language there: the list gettext would pick for
# the user's programs, or C where their messages' locale is C, or not on this machine (which
# gettext takes for C too).
mte_user_language() {
  local locale="${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}"
  if [[ -z "$locale" || "$locale" == C || "$locale" == POSIX ]] ||
    [[ -n "$(LC_ALL="$locale" locale 2>&1 >/dev/null)" ]]; then
    echo C
  else
    echo "${LANGUAGE:-$locale}"
  fi
}
# The same as a command prefix, for helpers that run a Wine command themselves:
MTE_WINE_RUN=(env -u TMPDIR "LANGUAGE=$(mte_user_language)" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8)
mte_wine() {
  "${MTE_WINE_RUN[@]}" "$@"
}

mte_wine_marker() { echo "$WINEPREFIX/.mte-prefix"; }

# What the marker holds once the prefix is set up the way this run wants it.
mte_wine_marker_text() {
  if [[ "${MTE_WINE_DESKTOP:-1}" != 0 ]]; then
    echo "$MTE_WINE_PREFIX_VERSION"
  else
    echo "$MTE_WINE_PREFIX_VERSION no-desktop"
  fi
}

mte_wine_prefix_ready() {
  [[ "$(cat "$(mte_wine_marker)" 2>/dev/null)" == "$(mte_wine_marker_text)" ]]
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
  else
    cat <<'REG'

; No default virtual desktop (a prefix made before may have one).
[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"=-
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

# Lets what wineboot started finish, so that the registry reaches the disk with the server's
# end. A bounded wait, and never a kill: a prefix brought up to date may be in use by others.
mte_wine_settle() {
  mte_wine_setup_run timeout 60 wineserver -w >/dev/null 2>&1 || true
}

# A Wine command of the set-up, run as a session of its own (Wine's programs, and the
# wineserver that wineboot starts, go with it) and waited for by `wait`, which a signal ends at
# once: a foreground command would hold the signal until the whole set-up was done.
MTE_WINE_SETUP_PID=
mte_wine_setup_run() {
  local rc=0
  setsid "${MTE_WINE_RUN[@]}" "$@" </dev/null &
  MTE_WINE_SETUP_PID=$!
  wait "$MTE_WINE_SETUP_PID" || rc=$?
  MTE_WINE_SETUP_PID=
  return "$rc"
}

# A signal during the set-up: ends the set-up's Wine programs now, and removes a prefix that
# was being made from nothing (nobody else can be using it: they wait for the set-up's lock),
# then dies of the same signal, so that whoever waits for this shell sees why it ended.
mte_wine_setup_abort() {
  local signal="$1"
  trap '' INT TERM HUP
  [[ -z "$MTE_WINE_SETUP_PID" ]] || kill -KILL -- "-$MTE_WINE_SETUP_PID" 2>/dev/null || true
  if [[ -f "$(mte_wine_file making)" ]]; then
    mte_wine wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" && rm -f "$(mte_wine_file making)"
  fi
  printf '==> the set-up of the Wine prefix was interrupted; the next run sets it up again\n' >&"$MTE_WINE_SETUP_ERR"
  trap - "$signal"
  kill -s "$signal" "$BASHPID"
}

# wineboot -i or -u, with its output kept: when it fails, that output names the cause
# ("Exec format error", a missing library), and is shown with the failure.
mte_wine_boot() {
  local mode="$1" log
  shift
  log="$(mte_wine_file boot.log)"
  if ! mte_wine_setup_run env -u DISPLAY "$@" "$MTE_WINE" wineboot "$mode" >"$log" 2>&1; then
    echo "---- wineboot's output ($(mte_path "$log")) ----" >&2
    tail -n 20 "$log" >&2
    echo "----" >&2
    mte_die "wineboot $mode failed for $(mte_path "$WINEPREFIX") (with $MTE_WINE)"
  fi
}

mte_wine_prefix_build() {
  local fresh= making
  making="$(mte_wine_file making)"
  # Where the user reads: a signal may come while a step's output goes to a log.
  exec {MTE_WINE_SETUP_ERR}>&2
  trap 'mte_wine_setup_abort INT' INT
  trap 'mte_wine_setup_abort TERM' TERM
  trap 'mte_wine_setup_abort HUP' HUP
  if [[ -f "$making" ]]; then
    # A set-up from nothing that was killed before it could clean up after itself.
    mte_say "removing the half-made Wine prefix $(mte_path "$WINEPREFIX") of a set-up that was cut short"
    mte_wine wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" || mte_die "cannot remove $(mte_path "$WINEPREFIX")"
  fi
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    fresh=1
    : >"$making"
  fi
  mte_say "setting up the Wine prefix $(mte_path "$WINEPREFIX")"
  # No display while booting: nothing may open a window here.
  if [[ -n "$fresh" ]]; then
    mte_wine_boot -i WINEARCH="$MTE_WINE_ARCH"
  else
    mte_wine_boot -u
  fi
  mte_wine_settle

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
  mte_wine_setup_run env -u DISPLAY "$MTE_WINE" reg import 'C:\mte-settings.reg' >/dev/null 2>&1 \
    || mte_die "could not import the Wine settings into $(mte_path "$WINEPREFIX")"
  rm -f "$reg"
  mte_wine_settle

  local marker
  marker="$(mte_wine_marker)"
  mte_wine_marker_text >"$marker.tmp" && mv -f "$marker.tmp" "$marker"
  rm -f "$making"
}

mte_wine_prefix_ensure() {
  [[ -n "${WINEPREFIX:-}" ]] || mte_wine_env
  # Wine runs only in a prefix of the user's own.
  if [[ -e "$WINEPREFIX" && ! -O "$WINEPREFIX" ]]; then
    mte_die "the Wine prefix $(mte_path "$WINEPREFIX") belongs to $(stat -c %U "$WINEPREFIX"), and Wine runs only in a prefix of your own: run this command as $(stat -c %U "$WINEPREFIX"), or have that user delete the prefix (it is made again)"
  fi
  mte_wine_prefix_ready && return 0
  if [[ "$MTE_WINE_ARCH" == win64 ]]; then
    [[ -x "$MTE_WINE" ]] || mte_die "the 64-bit Wine is not installed: $MTE_WINE is missing (package wine64)"
  else
    command -v wine >/dev/null && [[ -x /usr/lib/wine/wine || ! -d /usr/lib/wine ]] \
      || mte_die "the 32-bit Wine is not installed (packages wine, wine32:i386)"
  fi
  mte_check_writable "$(dirname "$WINEPREFIX")"
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Waited for in the background, so that a signal to this shell alone ends the set-up at once,
  # as Ctrl-C does.
  mte_fg mte_wine_prefix_locked "$(dirname "$WINEPREFIX")/.$(basename "$WINEPREFIX").lock" || exit 1
}

# Whoever comes first builds it; everyone else waits here and then finds it ready. Run as a
# subshell of its own (mte_fg), which holds the lock.
mte_wine_prefix_locked() {
  exec 9>"$1"
  # While another command sets the prefix up, a signal ends this wait and nothing else.
  mte_fg flock -x 9 || exit 1
  mte_wine_prefix_ready || mte_wine_prefix_build
}

# For a prefix of the caller's own (the bench's), which no other command uses.
mte_wine_stop() {
  local prefix="${1:-${WINEPREFIX:-}}"
  [[ -n "$prefix" && -d "$prefix" ]] || return 0
  WINEPREFIX="$prefix" mte_wine wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" mte_wine timeout 30 wineserver -w >/dev/null 2>&1 || true
}

mte_wine_stop_on_exit() {
  mte_on_exit mte_wine_stop "$WINEPREFIX"
}

# Lock and state files of the prefix live beside it: <dir>/.<prefix name>.<what>
mte_wine_file() { echo "$(dirname "$WINEPREFIX")/.$(basename "$WINEPREFIX").$1"; }

# The program that runs another on a desktop of its own (tests/e2e/desktop_run.cpp), from the
# build tree the prefix belongs to (or MTE_DESKTOP_RUN, for a prefix kept elsewhere).
mte_wine_desktop_run() {
  local exe="${MTE_DESKTOP_RUN:-$(dirname "$WINEPREFIX")/tests/e2e/desktop_run.exe}"
  [[ -f "$exe" ]] || mte_die "$(mte_path "$exe") is missing: build its preset first (cmake --build --preset $MTE_WINE_ARCH)"
  echo "$exe"
}

# The tests' session of a prefix: a private Xvfb, and the desktop "mte-tests" on it, held open
# by desktop_run.exe. Every test program of the session runs on that desktop. The session is
# made by the first test that finds none, detached from that test's output: a wineserver or a
# desktop process started by a test itself would inherit its standard output and keep ctest
# waiting for the test long after it ended. A reaper ends the session a few seconds after the
# last test (mte_wine_session_stop ends it at once, unless a test still uses it).
#   mte_wine_session_enter   joins (or makes) the session: exports DISPLAY for it and holds a
#                            shared lock on file descriptor 8 until the caller exits
MTE_WINE_SESSION_DESKTOP=mte-tests
MTE_WINE_SESSION_SIZE=800x600
MTE_WINE_SESSION_GRACE="${MTE_WINE_SESSION_GRACE:-10}"

# "<reaper pid> <anchor pid> <Xvfb pid> <display number>" of a session whose reaper lives.
mte_wine_session_read() {
  local state reaper anchor xvfb num
  state="$(mte_wine_file session)"
  read -r reaper anchor xvfb num 2>/dev/null <"$state" || return 1
  [[ -n "$num" && -n "$(mte_start_time "$reaper")" && -n "$(mte_start_time "$anchor")" ]] || return 1
  echo "$reaper $anchor $xvfb $num"
}

mte_wine_session_enter() {
  local users lock state fifo ready reaper anchor xvfb num i
  users="$(mte_wine_file users.lock)"
  lock="$(mte_wine_file session.lock)"
  state="$(mte_wine_file session)"
  fifo="$(mte_wine_file session.fifo)"
  ready="$(mte_wine_file session.ready)"
  exec 9>"$lock"
  flock -x 9
  if ! read -r reaper anchor xvfb num < <(mte_wine_session_read); then
    # A reaper whose anchor died (someone ended the wineserver) goes with its Xvfb.
    { read -r reaper _ <"$state" && kill -TERM "$reaper"; } 2>/dev/null || true
    rm -f "$state" "$fifo" "$ready"
    source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
    read -r xvfb num < <(mte_xvfb_spawn 8>&- 9>&-)
    [[ -n "${num:-}" ]] || mte_die "could not start Xvfb for the tests"
    mkfifo "$fifo"
    # The reaper holds the fifo open; the anchor holds the desktop until the fifo ends, and
    # then closes it. After a stop (SIGTERM) the session ends as soon as no test uses it, with
    # no grace.
    # shellcheck disable=SC2016 # expanded by the reaper's shell
    setsid bash -c '
      users="$1" lock="$2" state="$3" fifo="$4" xvfb="$5" grace="$6"
      # An orphan that ended stays a zombie until init reaps it: that is gone too.
      gone() {
        local stat
        stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
        stat="${stat##*) }"
        [[ "${stat%% *}" == [ZX] ]]
      }
      exec 3<>"$fifo"
      stopping= waiter= known=
      trap "stopping=1" TERM
      # The files it waits on live in the build tree: once the tree is gone (a clone removed),
      # no test can join or leave, and the session ends at once.
      tree="$(dirname "$users")"
      while [[ -d "$tree" ]]; do
        flock -x "$users" true & waiter=$!
        wait "$waiter" || true
        kill "$waiter" 2>/dev/null
        [[ -n "$known" ]] || read -r _ known _ 2>/dev/null <"$state"
        [[ -d "$tree" ]] || break
        for ((t = 0; t < grace; t++)); do
          [[ -z "$stopping" && -d "$tree" ]] || break
          sleep 1 & waiter=$!
          wait "$waiter" || true
          kill "$waiter" 2>/dev/null
        done
        [[ -d "$tree" ]] || break
        exec 9>"$lock"; flock -x 9
        flock -n -x "$users" true && break
        exec 9>&-
      done
      exec 3>&-
      if [[ ! -d "$tree" ]]; then
        owner="$$" anchor="$known"
      else
        read -r owner anchor _ 2>/dev/null <"$state"
      fi
      if [[ "$owner" == "$$" ]]; then
        for ((i = 0; i < 300; i++)); do
          gone "$anchor" && break
          sleep 0.1
        done
        gone "$anchor" || kill "$anchor" 2>/dev/null
        rm -f "$state" "$fifo" "$state.ready"
      fi
      kill "$xvfb" 2>/dev/null
    ' mte-wine-session "$users" "$lock" "$state" "$fifo" "$xvfb" "$MTE_WINE_SESSION_GRACE" \
      </dev/null >/dev/null 2>&1 8>&- 9>&- &
    reaper=$!
    local desktop_run
    desktop_run="$(mte_wine_desktop_run)"
    setsid "${MTE_WINE_RUN[@]}" DISPLAY=":$num" \
      "$MTE_WINE" "$desktop_run" "$MTE_WINE_SESSION_DESKTOP" "$MTE_WINE_SESSION_SIZE" \
      <"$fifo" >"$ready" 2>/dev/null 8>&- 9>&- &
    anchor=$!
    echo "$reaper $anchor $xvfb $num" >"$state"
    # Nothing may start before the anchor's desktop stands, or it would be the one to start
    # Wine's desktop process. A cold wineserver on a busy machine can take a while.
    for ((i = 0; i < 1200; i++)); do
      grep -q ready "$ready" 2>/dev/null && break
      kill -0 "$anchor" 2>/dev/null || break
      sleep 0.1
    done
    grep -q ready "$ready" 2>/dev/null \
      || mte_die "the tests' Wine desktop did not come up (prefix $(mte_path "$WINEPREFIX"))"
  fi
  exec 8>"$users"
  flock -s 8
  exec 9>&-
  export DISPLAY=":$num"
}

# Ends the prefix's test session now, if there is one and no test uses it (after ctest, when
# no test of its own runs; another command's tests may still).
mte_wine_session_stop() {
  local reaper anchor xvfb num users start i
  read -r reaper anchor xvfb num < <(mte_wine_session_read) || return 0
  users="$(mte_wine_file users.lock)"
  mte_read_start_time "$reaper"
  start="$MTE_START_TIME"
  kill -TERM "$reaper" 2>/dev/null || return 0
  for ((i = 0; i < 400; i++)); do
    mte_alive "$reaper" "$start" || return 0
    if ! flock -n -x "$users" true 2>/dev/null; then
      # Tests ended a moment ago may still be on their way out; a test of another command
      # keeps the session, which then ends as soon as that test does.
      ((i < 30)) || return 0
      sleep 0.1
      continue
    fi
    if [[ -n "$MTE_HURRY" ]]; then
      # A second signal: no test uses the session, and nothing waits for its desktop to close.
      kill -KILL "$anchor" "$xvfb" "$reaper" 2>/dev/null || true
      rm -f "$(mte_wine_file session)"
      return 0
    fi
    sleep 0.1
  done
  mte_warn "the tests' Wine session of $(mte_path "$WINEPREFIX") did not end within 40 s"
}
