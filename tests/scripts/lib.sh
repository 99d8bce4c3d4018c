# shellcheck shell=bash
# Shared by the tests of the commands: where things are, and how a test says what went wrong.
#   mte_test_fail <message>        records a failure (the test goes on, and fails at the end)
#   mte_test_wait_gone <pid> <s>   waits for a process to end; false if it still runs after s
#   mte_test_done                  prints the verdict and exits 0 or 1
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/cleanup.sh"

MTE_TEST_TREE="${MTE_BUILD_TREE:-$MTE_ROOT/build/win32}"
MTE_TEST_DIR="$(mktemp -d "${TMPDIR:-/tmp}/mte-scripts-test.XXXXXX")"
mte_on_exit rm -rf "$MTE_TEST_DIR"
MTE_TEST_FAILURES=0

mte_test_fail() {
  printf 'FAIL: %s\n' "$*"
  MTE_TEST_FAILURES=$((MTE_TEST_FAILURES + 1))
}

mte_test_wait_gone() {
  local pid="$1" seconds="$2" i
  for ((i = 0; i < seconds * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

mte_test_done() {
  if ((MTE_TEST_FAILURES > 0)); then
    echo "$MTE_TEST_FAILURES check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
