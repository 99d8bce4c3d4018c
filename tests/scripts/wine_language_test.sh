#!/usr/bin/env bash
# What Linux prints for a Wine program reads in the user's language, while Wine itself still
# gets ja_JP.UTF-8, the locale of code page 932. The oracle is the user's own shell: a C
# library message must read the same under a Wine program's environment as it does there.
# Needs no Wine: the environment is the whole of it. Wine 8 reads no LANGUAGE (under LANGUAGE=de
# a program still gets code page 932 and a Japanese UI language), only LC_CTYPE and LC_MESSAGES.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
fail() { mte_test_fail "$@"; }

if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
  echo "skipped: the ja_JP.UTF-8 locale is not on this machine (scripts/test makes it for the Windows builds)"
  exit 77
fi

# the user's environment       | what the user's own message reads (a piece of it)
rows="$(
  cat <<'ROWS'
LANG=C.UTF-8                   | No such file or directory
LANG=C.UTF-8 LANGUAGE=de       | Datei oder Verzeichnis nicht gefunden
LANG=C LANGUAGE=de             | No such file or directory
LC_ALL=ja_JP.UTF-8 LANG=C      | そのようなファイルやディレクトリはありません
LANG=xx_YY.UTF-8 LANGUAGE=de   | No such file or directory
                               | No such file or directory
ROWS
)"

# A C library message in the given environment alone; and a command run as a Wine program is,
# from a shell of that environment.
own() { env -i "PATH=$PATH" "$@" ls /nonexistent-mte 2>&1 || true; }
under_wine_run() {
  local user=("${@:1:$#-1}") command="${*: -1}"
  env -i "PATH=$PATH" "${user[@]}" bash -c 'source "$1/scripts/lib/wine.sh"; "${MTE_WINE_RUN[@]}" bash -c "$2"' \
    wine "$MTE_ROOT" "$command" 2>&1 || true
}

while IFS='|' read -r user says; do
  read -ra user <<<"$user"
  says="$(echo $says)"
  what="${user[*]:-(nothing set)}"
  mine="$(own "${user[@]}")"
  [[ "$mine" == *"$says"* ]] || fail "$what: the user's own message is '$mine', not one with '$says' (is libc-l10n installed?)"
  theirs="$(under_wine_run "${user[@]}" 'ls /nonexistent-mte')"
  [[ "$theirs" == "$mine" ]] || fail "$what: under Wine's environment the message reads '$theirs', the user's own '$mine'"
  ctype="$(under_wine_run "${user[@]}" 'locale' | sed -n 's/^LC_CTYPE=//p')"
  [[ "$ctype" == '"ja_JP.UTF-8"' ]] || fail "$what: Wine's programs get LC_CTYPE $ctype, not ja_JP.UTF-8 (code page 932)"
done <<<"$rows"

mte_test_done
