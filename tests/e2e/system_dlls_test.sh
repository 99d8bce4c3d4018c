#!/usr/bin/env bash
# The exe as it ships: a PE file for its own processor that imports system DLLs only, so it
# runs on a bare Windows with nothing beside it. Read with objdump, without Wine, so that it
# runs on every machine, also one that cannot run the 32-bit build.
#   system_dlls_test.sh <objdump> <exe> <i686 | x86_64>
set -euo pipefail
objdump="$1" exe="$2" processor="$3"
case "$processor" in
  i686) format=pei-i386 ;;
  x86_64) format=pei-x86-64 ;;
  *) echo "FAIL: no PE format known for processor $processor"; exit 1 ;;
esac
headers="$("$objdump" -p "$exe")"
failures=0
grep -q "file format $format\$" <<<"$headers" || {
  echo "FAIL: $exe is not $format: $(grep -m1 'file format' <<<"$headers")"
  failures=$((failures + 1))
}
# Every DLL a Windows install has in System32; msvcrt.dll is the C runtime mingw-w64 links.
system=" kernel32.dll user32.dll gdi32.dll msvcrt.dll "
dlls="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")"
[[ -n "$dlls" ]] || { echo "FAIL: objdump shows no imports of $exe"; failures=$((failures + 1)); }
while read -r dll; do
  [[ -z "$dll" || "$system" == *" ${dll,,} "* ]] || {
    echo "FAIL: $exe imports $dll, which is not a system DLL"
    failures=$((failures + 1))
  }
done <<<"$dlls"
echo "imports: $(tr '\n' ' ' <<<"$dlls")"
((failures == 0)) && echo "all checks passed"
exit $((failures > 0))
