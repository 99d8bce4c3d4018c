# shellcheck shell=bash
# Whether this machine can run 32-bit x86 programs, found out by trying one. Some kernels run
# 64-bit programs only (IA-32 emulation built out, or ia32_emulation=off, as in many virtual
# machines): there no 32-bit Wine can run, and the Windows half runs as its 64-bit build.
#   mte_machine_32bit    prints "yes", or "kernel" when the kernel refuses 32-bit programs;
#                        stops with the reason on any other outcome (never a quiet "no")
#   mte_machine_runs_32bit   true where 32-bit programs run (probed once per command)
#   mte_machine_32bit_why    one line for the user: why the 32-bit Wine cannot run here
#   MTE_PROBE32=<file>   a program to try in place of the built-in one (for the commands' own
#                        tests, which must show each kind of machine on any machine)
if [[ -n "${MTE_MACHINE_SOURCED:-}" ]]; then return 0; fi
MTE_MACHINE_SOURCED=1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The least 32-bit x86 Linux program: one ELF32 header, one segment, and exit(42) through
# int 0x80. Written out by printf, so the probe needs no compiler and no package.
mte_machine_write_probe() {
  printf '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'
  printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00'
  printf '\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08'
  printf '\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00'
  printf '\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80'
}

mte_machine_32bit() {
  local probe="${MTE_PROBE32:-}" dir err rc=0
  if [[ -z "$probe" ]]; then
    # In the clone rather than TMPDIR, which may be mounted noexec: the build trees' programs
    # must run from here anyway.
    dir="$MTE_ROOT/build/tools"
    mte_check_writable "$dir"
    mkdir -p "$dir"
    probe="$dir/probe32"
    mte_machine_write_probe >"$probe.$$" && chmod +x "$probe.$$" && mv -f "$probe.$$" "$probe" \
      || mte_die "cannot write the 32-bit probe $(mte_path "$probe")"
  fi
  err="$( (exec "$probe") 2>&1 >/dev/null)" || rc=$?
  # exec, not a plain command: bash runs no file as a script once the kernel has refused it.
  if ((rc == 42)); then
    echo yes
  elif ((rc == 126)) && [[ "$err" == *"Exec format error"* ]]; then
    echo kernel
  else
    # The shell's own "file: line N:" prefixes say nothing to a user.
    err="$(sed -E 's/^.*: line [0-9]+: //' <<<"$err" | tail -n 1)"
    mte_die "could not tell whether this machine runs 32-bit x86 programs: the probe $(mte_path "$probe") ended with status $rc${err:+ ($err)}, where 42 (it ran) or 'Exec format error' (the kernel refuses it) was expected"
  fi
}

mte_machine_runs_32bit() {
  if [[ -z "${MTE_MACHINE_32BIT:-}" ]]; then
    MTE_MACHINE_32BIT="$(mte_machine_32bit)" || exit 1
  fi
  [[ "$MTE_MACHINE_32BIT" == yes ]]
}

mte_machine_32bit_why() {
  echo "this machine cannot run 32-bit x86 programs (its kernel refuses them: Exec format error), so no 32-bit Wine can run here"
}
