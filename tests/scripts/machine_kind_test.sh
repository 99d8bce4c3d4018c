#!/usr/bin/env bash
# How the commands decide which Windows build this machine can run, on every kind of machine at
# once: each row gives the 32-bit probe a program that behaves as that kind of machine would
# (the kernel refusing a program is real: a file of an unknown ELF machine type gets the same
# "Exec format error" as a 32-bit one on a kernel without IA-32 emulation). Needs no Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$MTE_ROOT/scripts/lib/packages.sh"
dir="$MTE_TEST_DIR"
fail() { mte_test_fail "$@"; }

# The probes: a kernel that refuses (an ELF header of machine type 0xffff), one that runs the
# program (it exits 42, as the real probe does), a probe that may not be run, one that dies of
# a signal, and one that ran but did not do what the probe does.
printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xff\xff' >"$dir/refused"
head -c 80 /dev/zero >>"$dir/refused"
printf '#!/bin/sh\nexit 42\n' >"$dir/runs"
printf '#!/bin/sh\nexit 42\n' >"$dir/not-executable"
printf '#!/bin/sh\nkill -SEGV $$\n' >"$dir/crashes"
printf '#!/bin/sh\nexit 0\n' >"$dir/odd"
chmod +x "$dir/refused" "$dir/runs" "$dir/crashes" "$dir/odd"

# case             | probe          | decision | what the message names
rows="$(
  cat <<'ROWS'
kernel refuses     | refused        | kernel   |
32-bit runs        | runs           | yes      |
may not be run     | not-executable | error    | Permission denied
probe crashes      | crashes        | error    | status 139
probe did not exit | odd            | error    | status 0
ROWS
)"
trim() {
  local text="$1"
  text="${text#"${text%%[![:space:]]*}"}"
  echo "${text%"${text##*[![:space:]]}"}"
}
while IFS='|' read -r name probe decision names; do
  name="$(trim "$name")" probe="$(trim "$probe")" decision="$(trim "$decision")" names="$(trim "$names")"
  rc=0
  out="$(MTE_PROBE32="$dir/$probe" mte_machine_32bit 2>"$dir/err")" || rc=$?
  err="$(cat "$dir/err")"
  if [[ "$decision" == error ]]; then
    # Never a skip: a probe that says neither yes nor no fails the command, and says why.
    ((rc != 0)) || fail "$name: decided '$out' where it should have failed"
    [[ -z "$out" ]] || fail "$name: printed a decision '$out' as well as failing"
    [[ "$err" == *"$names"* ]] || fail "$name: the message does not name '$names': $err"
  else
    ((rc == 0)) || fail "$name: failed ($err) where it should have decided '$decision'"
    [[ "$out" == "$decision" ]] || fail "$name: decided '$out', expected '$decision'"
  fi
done <<<"$rows"

# The real probe, on whatever this machine is: it decides one way or the other, never fails.
real="$(mte_machine_32bit 2>"$dir/err")" || fail "the real probe failed on this machine: $(cat "$dir/err")"
[[ "$real" == yes || "$real" == kernel ]] || fail "the real probe decided '$real'"
echo "this machine: 32-bit programs ${real/kernel/refused by the kernel}"

# What each kind of machine installs: where 32-bit programs cannot run, nothing of the 32-bit
# Wine (it could not run); where they can and it is missing, it is installed as always.
# runs32 | builds      | must install                                   | must not install
rows="$(
  cat <<'ROWS'
no       | win32       | g++-mingw-w64-i686-posix                       | wine32:i386 libxrender1:i386 wine xvfb
no       | win32 win64 | g++-mingw-w64-i686-posix wine64 wine xvfb locales | wine32:i386 libxi6:i386
yes      | win32       | g++-mingw-w64-i686-posix wine32:i386 libxi6:i386 wine xvfb locales | wine64 g++-mingw-w64-x86-64-posix
yes      | win64       | g++-mingw-w64-x86-64-posix wine64 libxi6 wine  | wine32:i386 g++-mingw-w64-i686-posix
no       | host        | cmake g++ googletest                           | wine wine64 xvfb
ROWS
)"
while IFS='|' read -r runs32 builds must mustnot; do
  read -ra builds <<<"$builds"
  list=" $(mte_packages_for "$(trim "$runs32")" "${builds[@]}" | tr '\n' ' ') "
  for pkg in $must; do
    [[ "$list" == *" $pkg "* ]] || fail "32-bit runs: $(trim "$runs32"), builds ${builds[*]}: $pkg is not installed"
  done
  for pkg in $mustnot; do
    [[ "$list" != *" $pkg "* ]] || fail "32-bit runs: $(trim "$runs32"), builds ${builds[*]}: $pkg is installed"
  done
done <<<"$rows"

# The commands themselves, stopped before they build anything: scripts/run on a display where
# no X server answers stops right after its choice, and a probe that fails stops both commands
# before they install or build. Only where the packages are already there, since a test never
# installs any.
mapfile -t wanted < <(mte_packages_for no win64)
mapfile -t missing < <(mte_missing_packages "${wanted[@]}")
if ((${#missing[@]})); then
  echo "the commands' own rows not run: ${missing[*]} not installed (scripts/test installs them)"
else
  dead=":$((60000 + $$ % 5000))"
  # command      | probe   | status | lines it must print, in order (|| between them)
  rows="$(
    cat <<'ROWS'
run          | refused | 1 | cannot run 32-bit x86 programs (its kernel refuses them || running the 64-bit build of the same source instead (build/win64) || error: no X server answers on DISPLAY=
run --win64  | runs    | 1 | error: no X server answers on DISPLAY=
run          | crashes | 1 | error: could not tell whether this machine runs 32-bit x86 programs
test win32   | crashes | 1 | error: could not tell whether this machine runs 32-bit x86 programs
ROWS
  )"
  while IFS='|' read -r command probe status lines; do
    read -ra command <<<"$command"
    probe="$(trim "$probe")" status="$(trim "$status")"
    rc=0
    MTE_PROBE32="$dir/$probe" DISPLAY="$dead" timeout 120 "$MTE_ROOT/scripts/${command[0]}" "${command[@]:1}" \
      </dev/null >"$dir/out" 2>&1 || rc=$?
    what="scripts/${command[*]} with the probe '$probe'"
    ((rc == status)) || fail "$what ended with $rc, expected $status: $(tail -n 3 "$dir/out")"
    rest="$(cat "$dir/out")"
    while read -r line; do
      line="$(trim "$line")"
      [[ -n "$line" ]] || continue
      if [[ "$rest" == *"$line"* ]]; then
        rest="${rest#*"$line"}"
      else
        fail "$what: no '$line' (in its order) in: $(cat "$dir/out")"
      fi
    done < <(sed 's/||/\n/g' <<<"$lines")
    [[ "$probe" == refused ]] || ! grep -q 'running the 64-bit build' "$dir/out" \
      || fail "$what chose the 64-bit build"
    grep -q '==> configure' "$dir/out" && fail "$what built before it stopped"
  done <<<"$rows"
fi

mte_test_done
