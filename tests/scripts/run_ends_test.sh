#!/usr/bin/env bash
# Every way a run ends, on each of its three paths: with a window manager on the display (the
# example is a window of its own there), without one (inside a Wine desktop window of its
# own), and without a display (the headless demo). Each row is one run on a private Xvfb that
# stands in for the user's display, ended one way while the runs of the other rows share the
# prefix's wineserver with it, and with another command's program (cmd.exe). Each must report
# the end truly (its status and its last line), and leave nothing of what it started; the
# other command's program must live on.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# path     | way                  | status | last line (its start)
rows="$(
  cat <<'ROWS'
wm         | kill the example     | 137    | ==> the example was killed by SIGKILL
no-wm      | kill the example     | 137    | ==> the example was killed by SIGKILL
headless   | kill the example     | 137    | ==> the example was killed by SIGKILL while the demo ran
wm         | SIGTERM              | 143    | ==> terminated (SIGTERM): ending what this command started
no-wm      | Ctrl-C twice         | 130    | ==> interrupted (SIGINT): ending what this command started
headless   | Ctrl-C twice         | 130    | ==> interrupted (SIGINT): ending what this command started
no-wm      | hang-up              | 129    | ==> hung up (SIGHUP): ending what this command started
no-wm      | the display dies     | 1      | error: the example's display :
headless   | kill the demo helper | 1      | error: the demo helper was killed by SIGKILL
no-wm      | close the desktop    | 0      | ==> the example ended with exit code 0
ROWS
)"

mte_test_keeper_start

trim() {
  local text="$1"
  text="${text#"${text%%[![:space:]]*}"}"
  echo "${text%"${text##*[![:space:]]}"}"
}

# Each row's run, all started at once.
declare -A path_of way_of status_of line_of display_of xvfb_of
n=0
while IFS='|' read -r path way status line; do
  n=$((n + 1))
  row="row$n"
  path_of[$row]="$(trim "$path")"
  way_of[$row]="$(trim "$way")"
  status_of[$row]="$(trim "$status")"
  line_of[$row]="$(trim "$line")"
  if [[ "${path_of[$row]}" == headless ]]; then
    mte_test_start_run "$row" -u DISPLAY
    continue
  fi
  mte_test_display
  display_of[$row]="$MTE_TEST_DISPLAY"
  xvfb_of[$row]="$MTE_TEST_DISPLAY_PID"
  if [[ "${path_of[$row]}" == wm ]]; then
    # A window manager announces itself on the root window (EWMH): here the root names itself.
    root="$(DISPLAY="$MTE_TEST_DISPLAY" xwininfo -root | awk '/Window id:/ { print $4 }')"
    DISPLAY="$MTE_TEST_DISPLAY" xprop -root -f _NET_SUPPORTING_WM_CHECK 32x -set _NET_SUPPORTING_WM_CHECK "$root"
  fi
  mte_test_start_run "$row" "DISPLAY=$MTE_TEST_DISPLAY"
done <<<"$rows"

# The pid of what the run started under that process name.
started() {
  mte_test_left "$1" | awk -v name="$2" '$2 == name { print $1; exit }'
}

running() {
  local pid_var="$1_pid" start_var="$1_start"
  mte_alive "${!pid_var}" "${!start_var}"
}

# The run is up, or has ended before.
up() {
  local row="$1"
  running "$row" || return 0
  if [[ "${path_of[$row]}" == headless ]]; then
    grep -q 'the example runs' "$MTE_TEST_DIR/$row.log"
  else
    mte_test_example_shown "${display_of[$row]}"
  fi
}

# Kills what the run started under that name, once it can be seen: a single look, right after
# the run said the example runs, once found nothing on a busy machine. Says what the run had
# when it never could.
kill_started() {
  local row="$1" name="$2" pid i
  for ((i = 0; i < 300; i++)); do
    pid="$(started "$row" "$name")"
    if [[ -n "$pid" ]]; then
      kill -KILL "$pid"
      return
    fi
    running "$row" || break
    sleep 0.1
  done
  echo "no $name of the run was found to kill; the run's processes then: $(mte_test_left "$row" | tr '\n' ' ')" \
    >"$MTE_TEST_DIR/$row.why"
  return 1
}

# Ends the run of a row its way, as a user or the system would.
act() {
  local row="$1" pid="$2" window
  case "${way_of[$row]}" in
    "kill the example") kill_started "$row" multithread_exa ;;
    "kill the demo helper") kill_started "$row" e2e_demo.exe ;;
    SIGTERM) kill -TERM "$pid" ;;
    "Ctrl-C twice")
      # The second once the first is being served (a run ended politely may be gone by then).
      kill -INT -- "-$pid"
      mte_test_until 60 grep -q '^==> interrupted' "$MTE_TEST_DIR/$row.log" || {
        echo "the first Ctrl-C was never served" >"$MTE_TEST_DIR/$row.why"
        return 1
      }
      kill -INT -- "-$pid" 2>/dev/null || true
      ;;
    hang-up) kill -HUP -- "-$pid" ;;
    "the display dies")
      # And another server takes its number at once, as the next Xvfb on this machine may.
      kill -KILL "${xvfb_of[$row]}"
      setsid Xvfb "${display_of[$row]}" -screen 0 640x480x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
      echo "$! $(mte_start_time "$!")" >"$MTE_TEST_DIR/$row.next-server"
      ;;
    "close the desktop")
      # Without a window manager, the way to close a window is xkill; here on the desktop window.
      window="$(DISPLAY="${display_of[$row]}" xdotool search --name ' - Wine desktop$' | head -n 1)"
      DISPLAY="${display_of[$row]}" xdotool windowkill "$window"
      ;;
  esac
}

# The servers that took a dead display's number go with the test.
next_servers_end() {
  local file pid start
  for file in "$MTE_TEST_DIR"/*.next-server; do
    [[ -f "$file" ]] || continue
    read -r pid start <"$file"
    mte_kill_pid "$pid" "$start"
  done
}
mte_on_exit next_servers_end

# Each row's run is ended as soon as it is up, all of them side by side.
for ((i = 1; i <= n; i++)); do
  row="row$i"
  pid_var="${row}_pid"
  (mte_test_until 180 up "$row" && running "$row" && act "$row" "${!pid_var}" &&
    touch "$MTE_TEST_DIR/$row.acted") &
done

for ((i = 1; i <= n; i++)); do
  row="row$i"
  pid_var="${row}_pid"
  pid="${!pid_var}"
  what="${path_of[$row]}, ${way_of[$row]}"
  start_var="${row}_start"
  if ! mte_test_wait_gone "$pid" 240 "${!start_var}"; then
    mte_test_fail "$what: the run did not end within 4 minutes:"$'\n'"$(cat "$MTE_TEST_DIR/$row.log")"
    continue
  fi
  rc=0
  wait "$pid" || rc=$?
  if [[ ! -e "$MTE_TEST_DIR/$row.acted" ]]; then
    mte_test_fail "$what: the run ended (status $rc) before it could be ended that way$(cat "$MTE_TEST_DIR/$row.why" 2>/dev/null | sed 's/^/ (/;s/$/)/'):"$'\n'"$(cat "$MTE_TEST_DIR/$row.log")"
    continue
  fi
  last="$(mte_test_last_line "$row")"
  left="$(mte_test_left "$row")"
  way="${way_of[$row]}"
  if [[ "$way" == "close the desktop" ]] && mte_test_known_desktop_kill "$what" "$rc" "$last"; then
    status_of[$row]="$rc"
    line_of[$row]="$last"
  fi
  [[ "$rc" == "${status_of[$row]}" ]] ||
    mte_test_fail "$what: status $rc, not ${status_of[$row]}:"$'\n'"$(cat "$MTE_TEST_DIR/$row.log")"
  [[ "$last" == "${line_of[$row]}"* ]] ||
    mte_test_fail "$what: its last line is '$last', not '${line_of[$row]}...'"
  [[ -z "$left" ]] || mte_test_fail "$what: the run left behind: ${left//$'\n'/, }"
  # A program that outlives its display says so; only a display that really went is a reason.
  case "${way_of[$row]}" in
    "the display dies" | "close the desktop") ;;
    *)
      if mte_test_log_until_ending "$row" | grep -q 'X connection to'; then
        mte_test_fail "$what: a program of the run lost its display before it ended:"$'\n'"$(cat "$MTE_TEST_DIR/$row.log")"
      fi
      ;;
  esac
done

mte_test_keeper_answers end || mte_test_fail "the other command's cmd.exe no longer answers after the runs ended"
mte_test_done
