# shellcheck shell=bash
# The play page's build and tests (the web preset).
#   mte_web_test_modules <log>    playwright-core, for the page's tests, in build/tools/web-tests
#   mte_web_port_free <port>      whether nothing listens on 127.0.0.1:<port>

if [[ -n "${MTE_WEB_SOURCED:-}" ]]; then return 0; fi
MTE_WEB_SOURCED=1
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
source "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh"

# The page's tests drive Debian's Chromium with playwright-core, at the version that
# web/tests/package-lock.json pins; npm installs it (no browser) once, and again when the lock
# changes.
mte_web_test_modules() {
  local log="$1" dir="$MTE_ROOT/build/tools/web-tests" lock="$MTE_ROOT/web/tests/package-lock.json"
  if [[ -d "$dir/node_modules/playwright-core" ]] && cmp -s "$lock" "$dir/installed-lock.json"; then
    return 0
  fi
  command -v npm >/dev/null || mte_ensure_packages npm
  mte_check_writable "$MTE_ROOT/build/tools"
  mkdir -p "$dir"
  cp "$MTE_ROOT/web/tests/package.json" "$lock" "$dir/"
  rm -f "$dir/installed-lock.json"
  mte_step "install playwright-core from npm, to drive Chromium in the page's tests" "$log" \
    npm ci --prefix "$dir" --no-audit --no-fund \
    || mte_die "npm could not install playwright-core (log: $(mte_path "$log")); the npm registry must be reachable"
  cp "$lock" "$dir/installed-lock.json"
}

mte_web_port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}
