#!/usr/bin/env bash
# What the commands say when they cannot write where they must: the real cause and the one
# thing to do. As another user than the folder's owner where the test can become one (as root),
# and as that owner where the folder is read-only. Needs no Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
dir="$MTE_TEST_DIR"
fail() { mte_test_fail "$@"; }

if [[ "$(id -u)" != 0 ]] || ! id nobody >/dev/null 2>&1; then
  echo "skipped: needs root, to check as another user (CI runs the tests as root)"
  exit 77
fi
# Somewhere the other user can reach: the test's own directory may sit in one only its owner
# can enter (scripts/test's is), and so may the clone itself (root's home, a mktemp -d folder),
# so the other user gets a copy of the library it runs.
dir="$(mktemp -d /tmp/mte-messages.XXXXXX)"
mte_on_exit rm -rf "$dir"
chmod 755 "$dir"
mkdir -p "$dir/clone/scripts/lib"
cp "$MTE_ROOT/scripts/lib/common.sh" "$dir/clone/scripts/lib/"
chmod -R a+rX "$dir/clone"
mkdir -p "$dir/root-owned" "$dir/read-only" "$dir/writable"
chown nobody "$dir/read-only" "$dir/writable"
chmod 555 "$dir/read-only"
: >"$dir/a-file"

# case | folder checked (relative to the test's dir) | what the message says
rows="$(
  cat <<'ROWS'
someone else's folder   | root-owned/build | (it belongs to root): run this command as root
a read-only folder      | read-only/build  | is not writable (it is yours
a file in the way       | a-file/build     | is not a folder
a folder of your own    | writable/build   |
ROWS
)"
while IFS='|' read -r name folder says; do
  name="$(echo $name)" folder="$(echo $folder)" says="$(echo $says)"
  rc=0
  out="$(setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
    bash -c 'source "$1/scripts/lib/common.sh"; mte_check_writable "$2"' check "$dir/clone" "$dir/$folder" 2>&1)" || rc=$?
  if [[ -z "$says" ]]; then
    ((rc == 0)) || fail "$name: refused: $out"
  else
    ((rc != 0)) || fail "$name: not refused"
    [[ "$out" == *"$says"* ]] || fail "$name: the message does not say '$says': $out"
    [[ "$out" == *$'\n'* ]] && fail "$name: more than one line: $out"
  fi
done <<<"$rows"

mte_test_done
