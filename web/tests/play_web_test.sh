#!/usr/bin/env bash
# scripts/play --web as a user runs it: it serves the page on the port it was given, answers a
# request that once ended its server and serves on after it, and a signal to the command's own
# process ends it and its server at once. Needs the page built (the web preset).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/cleanup.sh"
source "$MTE_ROOT/scripts/lib/web.sh"
failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}
log="$(mktemp "${TMPDIR:-/tmp}/play-web-test.XXXXXX")"
mte_on_exit rm -f "$log"

port=
for candidate in $(seq 8400 8499); do
  if mte_web_port_free "$candidate"; then
    port="$candidate"
    break
  fi
done
[[ -n "$port" ]] || mte_die "no free port between 8400 and 8499"

# The status line's code of one request, as raw bytes.
status_of() {
  local line=
  { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null || { echo none; return 0; }
  printf 'GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' "$1" >&3
  IFS= read -r -t 10 line <&3 || true
  exec 3>&-
  line="${line#HTTP/1.1 }"
  echo "${line%% *}"
}

# As a terminal's foreground job: a group of its own, SIGINT not ignored.
set -m
env --default-signal=INT "$MTE_ROOT/scripts/play" --web --port "$port" >"$log" 2>&1 &
pid=$!
set +m
mte_kill_on_exit "$pid"
start="$(mte_start_time "$pid")"
for ((i = 0; i < 3000; i++)); do
  grep -q "the play page: http://127.0.0.1:$port/" "$log" && break
  mte_alive "$pid" "$start" || break
  sleep 0.1
done
grep -q "the play page: http://127.0.0.1:$port/" "$log" || mte_die "scripts/play --web never named its page: $(cat "$log")"
for ((i = 0; i < 100; i++)); do
  [[ "$(status_of /)" == 200 ]] && break
  sleep 0.1
done

# path | status
while read -r path status; do
  got="$(status_of "$path")"
  [[ "$got" == "$status" ]] || fail "GET $path answered '$got', not $status"
done <<'REQUESTS'
/ 200
/play_scenarios.txt 200
/%00 400
/..%2f..%2fREADME.md 400
/ 200
REQUESTS
mte_alive "$pid" "$start" || fail "scripts/play --web ended after the requests: $(cat "$log")"

# A signal to the command alone, as a process manager sends it.
kill -TERM "$pid" 2>/dev/null || true
for ((i = 0; i < 200; i++)); do
  mte_alive "$pid" "$start" || break
  sleep 0.1
done
if mte_alive "$pid" "$start"; then
  fail "scripts/play --web still runs 20 s after SIGTERM to its process"
else
  rc=0
  wait "$pid" || rc=$?
  ((rc == 143)) || fail "scripts/play --web ended with $rc, not with 143 after SIGTERM"
fi
grep -q '^==> terminated (SIGTERM): ending what this command started$' "$log" ||
  fail "scripts/play --web did not say it was ending: $(cat "$log")"
for ((i = 0; i < 50; i++)); do
  mte_web_port_free "$port" && break
  sleep 0.1
done
mte_web_port_free "$port" || fail "the page's server still listens on $port after the command ended"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
