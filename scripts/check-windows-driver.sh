#!/usr/bin/env bash
# Checks a 32-bit reader driver DLL: exactly the six driver entry points, exported under
# their undecorated names, and imports from KERNEL32.dll, msvcrt.dll and the DLLs named
# after it only.
#   check-windows-driver.sh velmora_pcsc.dll WinSCard.dll
set -euo pipefail
dll=$1
shift
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
dump=$("$objdump" -p "$dll")

expected="CARD_APDU HW_VERSION SET_APPL_HANDLE SET_DEBUG_MODE START_CARD SW_VERSION"
actual=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -nE 's/^[[:space:]]*\[ *[0-9]+\] (.+)$/\1/p' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "FAIL: $dll exports \"$actual\", not \"$expected\"" >&2
  exit 1
fi

allowed=(-e KERNEL32.dll -e msvcrt.dll)
for name in "$@"; do allowed+=(-e "$name"); done
imports=$(echo "$dump" | sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p' | sort -u)
unexpected=$(echo "$imports" | grep -v -i -x "${allowed[@]}" || true)
if [ -n "$unexpected" ]; then
  echo "FAIL: $dll imports from $(echo "$unexpected" | tr '\n' ' ')" >&2
  exit 1
fi
echo "$dll: the six driver entry points; imports: $(echo "$imports" | tr '\n' ' ')"
