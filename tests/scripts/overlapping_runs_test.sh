#!/usr/bin/env bash
# Two headless runs of scripts/run on one clone, the second started while the first starts
# its program: each must print the counts of its own program (guarded: none unequal;
# unguarded, after its own click: some) and end with exit code 0, with no program of it left
# to find its display gone.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

pids=()
for run in a b; do
  mte_test_start_run "$run" -u DISPLAY
  pid_var="${run}_pid"
  pids+=("${!pid_var}")
  sleep 0.5
done
declare -A ids=()
for i in 0 1; do
  run=$([[ $i == 0 ]] && echo a || echo b)
  log="$MTE_TEST_DIR/$run.log"
  rc=0
  wait "${pids[i]}" || rc=$?
  echo "---- run $run (exit $rc) ----"
  cat "$log"
  ((rc == 0)) || mte_test_fail "run $run ended with exit code $rc"
  guarded="$(grep -E '^  guarded ' "$log" || true)"
  unguarded="$(grep -E '^  unguarded ' "$log" || true)"
  [[ "$guarded" =~ 排他制御\ ON\ .*!=\ 10:\ 0$ ]] \
    || mte_test_fail "run $run: the guarded line is not its own program's guarded state: '$guarded'"
  [[ "$unguarded" =~ 排他制御\ OFF\ .*!=\ 10:\ ([0-9]+)$ ]] && ((BASH_REMATCH[1] > 0)) \
    || mte_test_fail "run $run: the unguarded line shows no unguarded state after its click: '$unguarded'"
  grep -q 'the example ended with exit code 0' "$log" || mte_test_fail "run $run: its example did not end with 0"
  # Its private Xvfb goes last, after every program that uses it.
  ! grep -q 'X connection to' "$log" || mte_test_fail "run $run: a program of it outlived its display"
  id="$(sed -n 's/.*the example runs (Windows process \([0-9]*\)).*/\1/p' "$log")"
  [[ -n "$id" ]] || mte_test_fail "run $run named no process of its own"
  ids[$id]=1
done
((${#ids[@]} == 2)) || mte_test_fail "the two runs did not report two different programs"
mte_test_done
