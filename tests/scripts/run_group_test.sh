#!/usr/bin/env bash
# What the commands' helper passes on of a group's output: everything while the group runs, and
# once it is asked to end the group, everything but Xlib's report that a program lost its
# display (a Wine program on its way out may print that while its display still runs). Needs no
# Wine: a shell stands in for the program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
dir="$MTE_TEST_DIR"
fail() { mte_test_fail "$@"; }
group="$(mte_group_helper)"

# Says its lines on stderr: some at once, the rest when it is told to end (SIGTERM).
cat >"$dir/program.sh" <<'PROGRAM'
printf 'X connection to :1 broken (explicit kill or server shutdown).\r\n' >&2
trap 'printf "%s\r\n" "$(cat "$1")" >&2; printf "no newline" >&2; exit 0' TERM
printf 'ready\n'
while :; do sleep 0.05; done
PROGRAM

# What the program says as it is ended; and what of all it said must get through.
cat >"$dir/farewell" <<'LINES'
last words
X connection to :0 broken (explicit kill or server shutdown).
XIO:  fatal IO error 11 (Resource temporarily unavailable) on X server ":0"
      after 312 requests (312 known processed) with 0 events remaining.
      after a while (not Xlib)
LINES
expected="$(
  cat <<'KEPT'
X connection to :1 broken (explicit kill or server shutdown).
last words
      after a while (not Xlib)
no newline
KEPT
)"

"$group" -- bash "$dir/program.sh" "$dir/farewell" >"$dir/out" 2>"$dir/err" &
pid=$!
mte_test_until 30 grep -q ready "$dir/out" || fail "the program never started: $(cat "$dir/err")"
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
((rc == 0)) || fail "the helper ended with $rc, not the program's 0"
said="$(tr -d '\r' <"$dir/err" | grep -v '^Terminated$' || true)"
[[ "$said" == "$expected" ]] || fail "what got through was:"$'\n'"$said"$'\n'"not:"$'\n'"$expected"

mte_test_done
