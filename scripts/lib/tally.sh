# shellcheck shell=bash
# What scripts/test adds up for its closing line, in one unit: test cases. On the host each
# ctest entry is one GoogleTest case; under Wine one entry runs a whole program, which counts as
# the cases it ran; any other entry (a script, a driver) is one case. A program that cannot run
# here counts as the cases it holds.
#   mte_tally <preset> <ctest log> <LastTest.log> [<the log's name for the user>]
#                             adds one ctest run to the totals, and its line to the summary
#   mte_tally_skipped <preset> <why> <lister> <entry...>
#                             adds programs that cannot run here as skipped; an entry is the
#                             program and its arguments, a tab apart. Each counts as what
#                             "<lister> <entry>" prints (its cases), or as one case for
#                             a program that is no GoogleTest program; a program it cannot
#                             count is named in the summary, and counts as nothing
#   mte_tally_finish          prints the summary and the closing line
if [[ -n "${MTE_TALLY_SOURCED:-}" ]]; then return 0; fi
MTE_TALLY_SOURCED=1

total_passed=0
total_failed=0
total_skipped=0
summary=()
failures=()

mte_tally() {
  local preset="$1" log="$2" last_test_log="$3" shown="${4:-$2}" line failed total skipped disabled passed dp df ds
  line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)"
  if [[ -z "$line" ]]; then
    if grep -q 'No tests were found' "$log"; then
      summary+=("$(printf '%-14s no tests' "$preset")")
    else
      summary+=("$(printf '%-14s no test summary (see %s)' "$preset" "$(mte_path "$shown")")")
    fi
    return 0
  fi
  [[ "$line" =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]
  failed="${BASH_REMATCH[1]}"
  total="${BASH_REMATCH[2]}"
  # Skipped tests are inside ctest's total and its "passed" percentage; disabled ones are not.
  skipped="$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log" || true)"
  disabled="$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Disabled\)$' "$log" || true)"
  passed=$((total - failed - skipped))
  read -r dp df ds < <(awk -f "$MTE_ROOT/scripts/lib/test_cases.awk" \
    "$last_test_log" 2>/dev/null || echo 0 0 0)
  passed=$((passed + ${dp:-0}))
  failed=$((failed + ${df:-0}))
  skipped=$((skipped + disabled + ${ds:-0}))
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
  summary+=("$(printf '%-14s %s  [cases: %d passed, %d failed, %d skipped]' \
    "$preset" "$line" "$passed" "$failed" "$skipped")")
}

mte_tally_skipped() {
  local preset="$1" why="$2" lister="$3" entry program cases count=0 programs=0 unknown=()
  shift 3
  for entry in "$@"; do
    # The program, then its arguments, a tab apart: the lister gets them all.
    program="${entry%%$'\t'*}"
    programs=$((programs + 1))
    if ! grep -q -a -- '--gtest_list_tests' "$program" 2>/dev/null; then
      [[ -f "$program" ]] && count=$((count + 1)) || unknown+=("$(basename "$program")")
      continue
    fi
    if cases="$("$lister" "$entry" 2>/dev/null)" && [[ "$cases" =~ ^[0-9]+$ ]] && ((cases > 0)); then
      count=$((count + cases))
    else
      unknown+=("$(basename "$program")")
    fi
  done
  total_skipped=$((total_skipped + count))
  summary+=("$(printf '%-14s %d cases in %d programs skipped: %s' "$preset" "$count" "$programs" "$why")")
  if ((${#unknown[@]})); then
    summary+=("$(printf '%-14s not counted, since their cases could not be listed: %s' "" "${unknown[*]}")")
  fi
}

mte_tally_finish() {
  echo
  echo "==== summary ===="
  local line
  for line in "${summary[@]}"; do echo "$line"; done
  for line in "${failures[@]}"; do echo "FAILED: $line"; done
  if ((${#summary[@]} == 0)); then
    echo "no tests ran"
  elif ((total_skipped > 0)); then
    echo "$total_passed passed, $total_failed failed, $total_skipped skipped (test cases)"
  else
    echo "$total_passed passed, $total_failed failed (test cases)"
  fi
}
