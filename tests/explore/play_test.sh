#!/usr/bin/env bash
# scripts/play as a player meets it: in a real terminal (a tmux of this test's own), keys sent,
# the screen read. Each case starts the command, then alternately waits for a text on the screen
# and sends keys; at the end the command's status must be as given.
#   play_test.sh <project dir> <built host tree>
set -uo pipefail
root="$1"
tree="$2"
command -v tmux >/dev/null || { echo "tmux is missing: scripts/test installs it (a host package)"; exit 1; }

work="$(mktemp -d "${MTE_TEST_TMPDIR:-${TMPDIR:-/tmp}}/play-test.XXXXXX")" || exit 1
# Each case has a tmux server of its own, on a socket of this test's.
socket=
tmux_() { tmux -S "$socket" "$@"; }
trap '[[ -z "$socket" ]] || tmux_ kill-server 2>/dev/null; rm -rf "$work"' EXIT

# A case: its name, the command's arguments, then steps: "see:<extended regex>" waits until the
# screen shows it, "keys:<tmux keys...>" sends them, and last "status:<n>".
cases=(
  "the first choices of A, each thread's next step with its line|A|see:choice 0; the schedule so far: ''|keys:Enter Enter|see:choice 2;|see:1  increment worker +next: reads its stop flag = 0 +\[race/worker_thread\.cpp:[0-9]+\]  +\(Enter\)|see:2  decrement worker +next: reads its stop flag = 0 +\[race/worker_thread\.cpp:[0-9]+\]|see:-  UI +cannot run: waits until every worker has run its cycles|see:g_counter 10, g_guarded 0; tallies 0 == 10, 0 != 10; skip off|see:the UI's queue: empty|keys:q Enter|see:played: ''|status:0"
  "a report of 9 played by hand, named as row 2 of A's table|A|see:choice 0;|keys:Enter Enter 2 Enter Enter Enter Enter Enter Enter 1 Enter|see:choice 9; the schedule so far: '2:2,8:1'|see:decrement worker: InterlockedDecrement\(g_counter\) -> 9 +\[race/worker_thread\.cpp:[0-9]+\]|see:g_counter 9, g_guarded 0|see:the UI's queue: report 10 \(tag 0\) from the decrement worker|see:-- preemption: the increment worker runs, the decrement worker could have gone on --|see:2  decrement worker +next: InterlockedIncrement\(g_counter\) -> 10 .*\(a preemption\)|keys:e Enter|see:outcome: increment 9 \(tag 0\) tallied, decrement 10 \(tag 0\) tallied|see:= A2, row 2 of A's table, which needs 1 preemption at the fewest|see:the scenario has 4 outcomes; reached in this session: 1; not reached yet: 3:|see:^  A1: increment 10 \(tag 0\) tallied, decrement 10 \(tag 0\).*\(0 preemptions\)$|see:^  A3: increment 10 \(tag 0\) tallied, decrement 11 \(tag 0\).*\(1 preemption\)$|see:^  A4: increment 9 \(tag 0\) tallied, decrement 11.*\(2 preemptions\)$|see:schedule: '2:2,8:1' \(1 preemption\)|see:replay it: scripts/play A --schedule '2:2,8:1'|keys:q Enter|status:0"
  "a step back, and a second outcome reached in the session|A|see:choice 0;|keys:e Enter|see:= A1, row 1 of A's table|keys:u Enter|see:choice 10; the schedule so far: ''. Who runs next\?|keys:r Enter Enter Enter 2 Enter Enter Enter Enter Enter Enter 1 Enter e Enter|see:= A2, row 2 of A's table|see:reached in this session: 2; not reached yet: 2:|see:^  A3: |see:^  A4: |keys:q Enter|status:0"
  "every step since the last screen, not only the last dozen: a run to the end from choice 2|A|see:choice 0;|keys:Enter Enter e Enter|see:steps so far: [0-9]+, the last of them:|see:^  increment worker: reads its stop flag = 0 |see:^  UI: takes WM_QUIT from its queue|keys:q Enter|status:0"
  "the UI's tallies, and why the scenario's UI takes its reports late|A|see:choice 0;|see:here the UI takes the reports only once both workers have run their cycle|keys:q Enter|status:0"
  "a row of the explorer's table by its name, outcomes numbered apart from the tables' rows|E8|see:choice 0;|keys:e Enter|see:^outcome: every thread ended: no deadlock|see:= outcome 1 of at least 2, which needs as few as 0 preemptions in the interleavings searched|see:^  outcome 2: a deadlock|keys:q Enter|status:0"
  "a run played with fewer preemptions than the search saw says how few it needs|--schedule|15:2|E6|see:schedule: '15:2' \(0 preemptions\)|see:= outcome [0-9]+ of at least [0-9]+, which needs as few as 0 preemptions in the interleavings searched|keys:q Enter|status:0"
  "a thread that cannot run, a step back from the start, and a stray key|A|see:choice 0;|keys:7 Enter|see:thread 7 cannot run here; threads that can: 0 1|keys:u Enter|see:nothing to step back: this is the first choice|keys:x Enter|see:not a command: 'x'|keys:q Enter|status:0"
  "a refused key keeps every step since the last choice on the screen|B|see:choice 0;|keys:Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter|see:choice 12;|see:increment worker: releases the mutex +\[race/shared_state.cpp:27\]|keys:7 Enter|see:thread 7 cannot run here|see:increment worker: releases the mutex +\[race/shared_state.cpp:27\]|keys:? Enter|see:A preemption is a switch|see:increment worker: releases the mutex +\[race/shared_state.cpp:27\]|keys:q Enter|status:0"
  "? explains every word the play uses|A|see:choice 0;|keys:? Enter|see:a preemption: A preemption is a switch away from a thread that could have gone on|see:goes on: The thread that goes on|see:skip: After each switch of mode|see:tag: A report's tag is the mode|see:the schedule: The schedule string names|see:A2: An outcome's name|keys:q Enter|status:0"
  "a schedule replayed, ending where it ends|--schedule|2:2,8:1|A|see:replayed '2:2,8:1'|see:= A2, row 2 of A's table|keys:q Enter|see:played: '2:2,8:1'|status:0"
  "a schedule written out of order, and told its shortest form|--schedule|8:1,2:2|A|see:replayed '8:1,2:2', written shortest as '2:2,8:1'|see:= A2, row 2 of A's table|keys:q Enter|see:played: '2:2,8:1'|status:0"
  "one click: a row of C's twenty|--schedule|4:1,7:0,13:2|C|see:= C17, row 17 of C's table|see:the scenario has 20 outcomes|keys:q Enter|status:0"
  "a row of the explorer's table, by its bare number, its outcomes worked out|1|see:choice 0;|keys:e Enter|see:the scenario has 1 outcome; reached in this session: 1; not reached yet: 0|keys:q Enter|status:0"
  "a choice the run never comes to is refused|--schedule|99:1|A|see:error: the schedule '99:1' is refused: the schedule names choice 99, but this replay ends after 11 choices \(0 to 10\)|status:2"
  "the first choice past the end is refused as well|--schedule|11:1|A|see:error: the schedule '11:1' is refused: the schedule names choice 11, but this replay ends after 11 choices \(0 to 10\)|status:2"
  "a number with a leading zero is the same number|--schedule|02:2,8:01|A|see:replayed '02:2,8:01', written shortest as '2:2,8:1'|see:= A2, row 2 of A's table|keys:q Enter|status:0"
  "a thread that cannot run at its choice is refused|--schedule|0:5|B|see:error: the schedule '0:5' is refused: choice 0 names thread 5, which cannot run there; threads that can: 0 1|status:2"
  "a choice named twice is refused|--schedule|2:2,2:1|A|see:error: the schedule '2:2,2:1' is refused: the schedule names choice 2 twice \('2:2' and '2:1'\), but a choice runs one thread|status:2"
  "not a schedule string|--schedule|2-2|A|see:error: the schedule '2-2' is refused: '2-2' is not a schedule: it reads as choice:thread pairs, such as 2:2,5:1|status:2"
  "no such scenario|Z|see:error: no scenario 'Z'; there are:|see:C +one click from unguarded to guarded|status:1"
  "Ctrl-C at a choice ends the play|B|see:choice 0;|keys:C-c|see:interrupted \(SIGINT\)|status:130"
  "the end of input ends the play|B|see:choice 0;|keys:C-d|see:played: ''|status:0"
  "help|--help|see:scripts/play \[--schedule STRING\] SCENARIO|status:0"
)

# Waits up to 60 s for the screen to show the pattern; false, with the screen, if it never does.
see() {
  local pattern="$1" i
  for ((i = 0; i < ${MTE_SEE_TENTHS:-600}; i++)); do
    tmux_ capture-pane -p -J -t play 2>/dev/null | grep -Eq -- "$pattern" && return 0
    sleep 0.1
  done
  echo "  never saw: $pattern"
  echo "  ---- the screen ----"
  tmux_ capture-pane -p -J -t play 2>/dev/null | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' | sed 's/^/  | /'
  return 1
}

failed=0
count=0
for entry in "${cases[@]}"; do
  IFS='|' read -ra fields <<<"$entry"
  name="${fields[0]}"
  args=()
  steps=()
  for field in "${fields[@]:1}"; do
    if [[ "$field" == see:* || "$field" == keys:* || "$field" == status:* ]]; then
      steps+=("$field")
    else
      args+=("$field")
    fi
  done
  printf -v quoted '%q ' "${args[@]}"
  # The command runs from a directory other than the project's; its status ends the screen.
  [[ -z "$socket" ]] || tmux_ kill-server 2>/dev/null
  socket="$work/tmux.$((++count))"
  tmux_ new-session -d -s play -x 220 -y 200 -c "$work" \
    "MTE_PLAY_BUILD_TREE=$(printf %q "$tree") $(printf %q "$root/scripts/play") $quoted; echo \"[play ended: status \$?]\"; sleep 600"
  ok=1
  for step in "${steps[@]}"; do
    case "$step" in
      see:*) see "${step#see:}" || { ok=; break; } ;;
      keys:*)
        read -ra keys <<<"${step#keys:}"
        for key in "${keys[@]}"; do
          tmux_ send-keys -t play "$key"
        done
        ;;
      status:*) see "\[play ended: status ${step#status:}\]" || { ok=; break; } ;;
    esac
  done
  if [[ -n "$ok" ]]; then
    echo "ok: $name"
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
done
tmux_ kill-server 2>/dev/null
socket=

# The paths that the play page's tests play too: the same outcome and schedule string here.
paths=0
while IFS='|' read -r scenario played place schedule outcomes; do
  [[ -z "$scenario" || "$scenario" == \#* ]] && continue
  paths=$((paths + 1))
  args=()
  if [[ "$played" == schedule=* ]]; then
    args=(--schedule "${played#schedule=}")
    commands=()
  else
    read -ra commands <<<"$played"
    commands=("${commands[@]/#./}")
  fi
  output="$(printf '%s\n' "${commands[@]}" q | MTE_PLAY_BUILD_TREE="$tree" "$root/scripts/play" "${args[@]}" "$scenario" 2>&1)"
  if grep -q "^  = $place[, ]" <<<"$output" && grep -Eq "^the scenario has (at least )?$outcomes outcomes?;" <<<"$output" && grep -qxF "schedule: '$schedule' ($(grep -oE '\([0-9]+ preemptions?\)$' <<<"$output" | tail -1 | tr -d '()'))" <<<"$output"; then
    echo "ok: path $scenario [$played] -> $place '$schedule'"
  else
    echo "FAILED: path $scenario [$played]: expected $place of $outcomes outcomes with the schedule '$schedule'; the play ended with:"
    grep -E '^  = |^schedule:|^error|^the scenario has' <<<"$output" | sed 's/^/  | /'
    failed=$((failed + 1))
  fi
done <"$root/tests/explore/play_paths.txt"
# The source line of each step, the same as the page names (step_lines.txt, which its tests read).
blocks=0
while IFS='|' read -r scenario schedule; do
  blocks=$((blocks + 1))
  expected="$(awk -v block="== $scenario|$schedule" '$0 == block { on = 1; next } /^== / { on = 0 } on' "$root/tests/explore/step_lines.txt")"
  named="$(printf 'q\n' | MTE_PLAY_FORMAT=text "$tree/play/play" --schedule "$schedule" "$scenario" 2>/dev/null |
    sed -n '/^steps so far/,/^g_counter/p' | grep -E '^  [^ ].*   \[' | sed 's/^  //; s/   \[/ [/')"
  if [[ "$named" == "$expected" ]]; then
    echo "ok: the steps of $scenario '$schedule' are named by the lines the page names"
  else
    echo "FAILED: the steps of $scenario '$schedule' are named otherwise than tests/explore/step_lines.txt says:"
    diff <(echo "$expected") <(echo "$named") | sed 's/^/  | /'
    echo "  (the terminal names now, for that file:)"; sed 's/^/  /' <<<"$named"
    failed=$((failed + 1))
  fi
done < <(grep '^== ' "$root/tests/explore/step_lines.txt" | sed 's/^== //')

# The play program itself: it knows every scenario the list names, and no other; it refuses a
# command line that is not one, saying how it reads.
listed="$(grep -v '^#' "$root/scripts/lib/play_scenarios.txt" | cut -d'|' -f1)"
known="$("$tree/play/play" --list)"
if [[ "$known" == "$listed" ]]; then
  echo "ok: the play program knows the list's scenarios"
else
  echo "FAILED: play --list names"; sed 's/^/  | /' <<<"$known"; echo "  where scripts/lib/play_scenarios.txt names"; sed 's/^/  | /' <<<"$listed"
  failed=$((failed + 1))
fi
for refused in "" "--schedule" "Z" "--frobnicate A" "A B"; do
  read -ra words <<<"$refused"
  said="$("$tree/play/play" "${words[@]}" </dev/null 2>&1)"
  status=$?
  if ((status == 2)) && grep -q '^usage: play ' <<<"$said"; then
    echo "ok: play '$refused' is refused"
  else
    echo "FAILED: play '$refused' ended with $status, saying: $said"
    failed=$((failed + 1))
  fi
done
cases_run=$((${#cases[@]} + paths + blocks + 6))
((failed == 0)) || { echo "$failed of $cases_run cases failed"; exit 1; }
echo "all $cases_run cases passed"
