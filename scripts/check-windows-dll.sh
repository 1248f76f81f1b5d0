#!/usr/bin/env bash
# Checks a built VELMORA.dll (32-bit as shipped, or x86-64): exactly the exports of the
# interface table (interface/velmora_interface.json), undecorated, at their ordinals, and
# imports from KERNEL32.dll and msvcrt.dll only.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dll=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
dump=$("$objdump" -p "$dll")

expected=$(python3 "$root/interface/interface.py" exports | cut -d ' ' -f 1,2)
count=$(echo "$expected" | wc -l)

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
echo "$dll: the $count exports of the interface table at their ordinals; imports: $(echo "$imports" | tr '\n' ' ')"
