# shellcheck shell=bash
# Debian packages and the Japanese locale. A machine that has everything does no apt work
# at all: each package is checked with dpkg-query first.
#   mte_ensure_packages [package...]   default: every package the project needs
#   mte_ensure_locale                  ja_JP.UTF-8, which gives Wine the ANSI code page 932
#   mte_setup_machine [host | bench | win32 | win64 | web]...   what those builds need (default: all)

if [[ -n "${MTE_PACKAGES_SOURCED:-}" ]]; then return 0; fi
MTE_PACKAGES_SOURCED=1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/machine.sh"

# The host builds, their tests (GoogleTest is built from Debian's sources for every target;
# rsvg-convert renders the README's pictures of schedules; the tests of scripts/play drive it in
# a terminal of tmux) and the commands' own helper (scripts/lib/run_group.cpp).
MTE_PACKAGES_HOST=(cmake ninja-build g++ googletest librsvg2-bin tmux)
MTE_PACKAGES_BENCH=(libbenchmark-dev)
# The play page: Debian's emscripten (with its clang, binaryen and node), and Debian's Chromium,
# which the page's tests drive headless (npm brings only the driver, never a browser), with the
# fonts its pictures in docs/ are drawn in (the page's Latin and its Japanese).
MTE_PACKAGES_WEB=(emscripten chromium fonts-dejavu-core fonts-ipafont-gothic)
# What every Windows build needs to run under Wine: Wine with its own fonts (Marlett draws the
# caption buttons), a display without a screen, input and screenshots, and Japanese text.
MTE_PACKAGES_WINE=(
  wine fonts-wine
  xvfb xauth x11-utils xdotool imagemagick
  fonts-ipafont-gothic locales
)
# Each Windows build: its cross compiler, and the Wine that runs it with the X11 extension
# libraries its display driver uses (installed without the rest of Wine's recommends). The
# 32-bit Wine is installed only where 32-bit programs can run.
MTE_PACKAGES_WIN32_BUILD=(g++-mingw-w64-i686-posix mingw-w64-i686-dev)
MTE_PACKAGES_WIN32_WINE=(
  wine32:i386
  libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386 libxfixes3:i386
  libxinerama1:i386 libxcomposite1:i386 libxxf86vm1:i386
)
MTE_PACKAGES_WIN64_BUILD=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)
MTE_PACKAGES_WIN64_WINE=(
  wine64
  libxrender1 libxrandr2 libxi6 libxcursor1 libxfixes3
  libxinerama1 libxcomposite1 libxxf86vm1
)
MTE_PACKAGES=(
  "${MTE_PACKAGES_HOST[@]}" "${MTE_PACKAGES_BENCH[@]}" "${MTE_PACKAGES_WEB[@]}" "${MTE_PACKAGES_WINE[@]}"
  "${MTE_PACKAGES_WIN32_BUILD[@]}" "${MTE_PACKAGES_WIN32_WINE[@]}"
  "${MTE_PACKAGES_WIN64_BUILD[@]}" "${MTE_PACKAGES_WIN64_WINE[@]}"
)

MTE_APT_UPDATED=

# Prints the packages of "$@" that are not installed, one a line.
mte_missing_packages() {
  local pkg status
  for pkg in "$@"; do
    status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)"
    [[ "$status" == ii* ]] || echo "$pkg"
  done
}

mte_apt() {
  mte_as_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "$@" </dev/null
}

mte_ensure_packages() {
  local wanted=("$@")
  ((${#wanted[@]})) || wanted=("${MTE_PACKAGES[@]}")
  command -v dpkg-query >/dev/null || mte_die "this is not a Debian system (no dpkg-query)"

  local missing
  mapfile -t missing < <(mte_missing_packages "${wanted[@]}")
  ((${#missing[@]})) || return 0

  local need_i386='' pkg
  for pkg in "${missing[@]}"; do
    [[ "$pkg" == *:i386 ]] && need_i386=1
  done
  if [[ -n "$need_i386" ]] && ! dpkg --print-foreign-architectures | grep -qx i386 \
    && [[ "$(dpkg --print-architecture)" != i386 ]]; then
    local add_arch="dpkg --add-architecture i386 && "
  fi

  if ! mte_as_root true 2>/dev/null; then
    mte_die "these Debian packages are missing, and this user cannot install them (not root, no sudo):
    ${missing[*]}
  Install them as root with:
    ${add_arch:-}apt-get update && apt-get install --no-install-recommends ${missing[*]}
  and run this command again."
  fi
  mte_say "installing the missing Debian packages: ${missing[*]}"
  if [[ -n "${add_arch:-}" ]]; then
    mte_as_root dpkg --add-architecture i386 || mte_die "dpkg --add-architecture i386 failed"
    MTE_APT_UPDATED=
  fi
  if [[ -z "$MTE_APT_UPDATED" ]]; then
    mte_apt update || mte_die "apt-get update failed"
    MTE_APT_UPDATED=1
  fi
  mte_apt install --no-install-recommends "${missing[@]}" \
    || mte_die "apt-get install failed for: ${missing[*]}"

  mapfile -t missing < <(mte_missing_packages "${wanted[@]}")
  ((${#missing[@]} == 0)) || mte_die "still not installed: ${missing[*]}"
}

mte_has_locale() {
  locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'
}

mte_ensure_locale() {
  mte_has_locale && return 0
  mte_ensure_packages locales
  mte_as_root true 2>/dev/null \
    || mte_die "the ja_JP.UTF-8 locale is missing, and this user cannot make it (not root, no sudo); as root run: localedef -i ja_JP -f UTF-8 ja_JP.UTF-8"
  mte_say "generating the ja_JP.UTF-8 locale"
  # Listed in /etc/locale.gen too, so a later locale-gen keeps it.
  if [[ -f /etc/locale.gen ]]; then
    if grep -q '^# *ja_JP.UTF-8 UTF-8' /etc/locale.gen; then
      mte_as_root sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    elif ! grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen; then
      echo 'ja_JP.UTF-8 UTF-8' | mte_as_root tee -a /etc/locale.gen >/dev/null
    fi
  fi
  if command -v locale-gen >/dev/null; then
    mte_as_root locale-gen >/dev/null || true
  fi
  mte_has_locale || mte_as_root localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 || true
  mte_has_locale || mte_die "could not generate the ja_JP.UTF-8 locale"
}

# The packages that the given builds need on this machine, one a line. win32 and win64 build
# and run under Wine; where 32-bit programs cannot run (the second argument "no"), win32 is only
# built, and nothing of the 32-bit Wine is installed, since none of it could run.
#   mte_packages_for <yes | no> [host | bench | win32 | win64 | web]...
mte_packages_for() {
  local runs32="$1" purpose wanted=("${MTE_PACKAGES_HOST[@]}") wine=
  shift
  for purpose in "$@"; do
    case "$purpose" in
      bench) wanted+=("${MTE_PACKAGES_BENCH[@]}") ;;
      web) wanted+=("${MTE_PACKAGES_WEB[@]}") ;;
      win32)
        wanted+=("${MTE_PACKAGES_WIN32_BUILD[@]}")
        if [[ "$runs32" == yes ]]; then
          wanted+=("${MTE_PACKAGES_WIN32_WINE[@]}")
          wine=1
        fi
        ;;
      win64)
        wanted+=("${MTE_PACKAGES_WIN64_BUILD[@]}" "${MTE_PACKAGES_WIN64_WINE[@]}")
        wine=1
        ;;
    esac
  done
  [[ -z "$wine" ]] || wanted+=("${MTE_PACKAGES_WINE[@]}")
  printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++'
}

# What the given builds need on this machine (all of them by default). Only the Windows
# builds run Wine, in the Japanese locale.
mte_setup_machine() {
  local purposes=("$@") wanted runs32=no
  ((${#purposes[@]})) || purposes=(host bench win32 win64 web)
  if [[ " ${purposes[*]} " == *" win"* ]] && mte_machine_runs_32bit; then
    runs32=yes
  fi
  mapfile -t wanted < <(mte_packages_for "$runs32" "${purposes[@]}")
  mte_ensure_packages "${wanted[@]}"
  if [[ " ${wanted[*]} " == *" wine "* ]]; then
    mte_ensure_locale
  fi
}
