#!/usr/bin/env bash
# Checks the shipped 32-bit VELMORA.dll: the seventeen exports undecorated with their
# ordinals, and imports from KERNEL32.dll and msvcrt.dll only.
set -euo pipefail
dll=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
dump=$("$objdump" -p "$dll")

expected="1 QOR_DEACTIVATE
2 QOR_ACTIVATE
3 QOR_REPORT_SPAN
4 QOR_REPORT
5 QOR_CERTIFICATE
6 QOR_RESET_ITEMS
7 QOR_TRANSACTION
8 QOR_SET_USS
9 QOR_ADD_ITEM
10 QOR_BOOKED_MONTHS
11 QOR_INFORMATION
12 SET_DEBUG_MODE
13 SET_APPL_HANDLE
14 HW_TYPE
15 HW_SW_VERSION
16 LOAD_INTERFACE
17 SET_OUTPUT_SIZE"

# The name table lists "[index] NAME"; the ordinal is the index plus the ordinal base.
base=$(echo "$dump" | sed -nE 's/.*Ordinal Base ([0-9]+).*/\1/p' | head -n 1)
actual=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -nE 's/^[[:space:]]*\[ *([0-9]+)\] (.+)$/\1 \2/p' |
  while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
if [ "$actual" != "$expected" ]; then
  echo "FAIL: exports of $dll differ from the ordinal table:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi

imports=$(echo "$dump" | sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p' | sort -u)
unexpected=$(echo "$imports" | grep -v -i -x -e 'KERNEL32.dll' -e 'msvcrt.dll' || true)
if [ -n "$unexpected" ]; then
  echo "FAIL: $dll imports from $(echo "$unexpected" | tr '\n' ' ')" >&2
  exit 1
fi
echo "$dll: 17 exports with their ordinals; imports: $(echo "$imports" | tr '\n' ' ')"
