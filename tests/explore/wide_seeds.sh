#!/usr/bin/env bash
# The reduced search held to the plain one on a wide range of generated scenarios: every kind alone
# and every pair of kinds, over parts FROM to TO of their seeds, on every core. Too long for CI; a
# maintainer runs it after a change of the model or the search, on a Release build (the bench
# preset builds the explore tests too):
#   cmake --preset bench && cmake --build build/bench --target explore_tests
#   tests/explore/wide_seeds.sh build/bench/tests/explore/explore_tests 1 9000
# It prints how many scenarios were compared, and each seed that lost an outcome, missed a class
# or ran one twice, with the variable that replays it; it exits 1 if there was any.
set -euo pipefail
if (($# != 3)); then
  echo "usage: $0 <explore_tests> <first part> <last part>" >&2
  exit 2
fi
binary="$(readlink -f "$1")"
from="$2"
to="$3"
[[ -x "$binary" ]] || { echo "error: $1 is not a built explore_tests" >&2; exit 2; }
out="$(mktemp -d "${TMPDIR:-/tmp}/wide-seeds.XXXXXX")"
trap 'rm -rf "$out"' EXIT
kinds=(memory handle mutex event thread queue window window-tree)
combos=()
for ((a = 0; a < ${#kinds[@]}; a++)); do
  combos+=("${kinds[a]}")
  for ((b = a + 1; b < ${#kinds[@]}; b++)); do
    combos+=("${kinds[a]}+${kinds[b]}")
  done
done
# Each kind or pair in chunks of parts, so that the cores stay busy to the end: some kinds' scenarios
# take far longer than others'.
chunk=250
jobs=()
for combo in "${combos[@]}"; do
  for ((first = from; first <= to; first += chunk)); do
    last=$((first + chunk - 1))
    ((last <= to)) || last=$to
    jobs+=("$combo:$first-$last")
  done
done
start=$SECONDS
printf '%s\n' "${jobs[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  'MTE_REDUCTION_SEEDS="$1" "$2" --gtest_filter="MoreGeneratedScenarios.*" >"$3/$(echo "$1" | tr ":+" "__").log" 2>&1 || true' \
  wide {} "$binary" "$out"
compared=0
left=0
for log in "$out"/*.log; do
  read -r c l < <(sed -n 's/^\([0-9]*\) scenarios compared, \([0-9]*\) left out.*/\1 \2/p' "$log" | tail -n 1) || true
  compared=$((compared + ${c:-0}))
  left=$((left + ${l:-0}))
done
failed="$(grep -h "^seed .*(MTE_REDUCTION_SEEDS='[^']*'): the reduced search \(never\|ran\)" "$out"/*.log |
  sed "s/^seed [^(]*(\(MTE_REDUCTION_SEEDS='[^']*'\)): the reduced search \([a-z ]*\).*/\2: \1/" | sort -u || true)"
echo "parts $from-$to of every kind and pair: $compared scenarios compared, $left left out (too big for the plain search, or one deadlocks), in $((SECONDS - start)) s"
if [[ -n "$failed" ]]; then
  echo "$(wc -l <<<"$failed") failed:"
  echo "$failed"
  exit 1
fi
echo "none lost an outcome, missed a class or ran one twice"
