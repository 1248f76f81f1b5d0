#!/usr/bin/env bash
# Finds out how 32-bit Windows programs can run on this machine and prepares that in FOLDER:
#   wine32.sh FOLDER
# On success FOLDER/wine32 runs a 32-bit program (FOLDER/wine32 PROGRAM.exe ARGUMENTS) in the
# 32-bit prefix FOLDER/prefix and the exit status is 0; when none of the ways works it says so
# and exits with 3. The ways, in order:
#   (a) the kernel runs 32-bit programs: Debian's 32-bit wine loader (wine32:i386) as it is;
#   (b) wine64's experimental WoW64 mode with the 32-bit DLLs of wine32:i386.
# (The 32-bit loader under qemu-i386-static is no way out: every Windows process, wine's own
# services included, then costs about a minute of CPU to start, and the prefix alone took
# over a quarter of an hour.)
# FOLDER/outcome holds the one-line verdict.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
folder=$(mkdir -p "$1" && cd "$1" && pwd)
bash "$root/scripts/install-packages.sh" wine32 || exit 1

say() { echo "32-bit probe: $*"; }
verdict() { echo "$*" >"$folder/outcome"; say "$*"; }

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
probe_exe=$folder/probe32.exe
i686-w64-mingw32-gcc -O2 -static "$root/tests/windows/probe32.c" -o "$probe_exe" || exit 1
expected="32-bit probe: 4-byte pointers"

# Runs the probe program with the given loader; true when it printed what a 32-bit build does.
# What it printed, errors included, stays in probe.log.
probe_runs() {
  (cd "$folder" && timeout 1800 "$@" probe32.exe 2>&1) | tr -d '\r' >"$folder/probe.log"
  grep -qx "$expected" "$folder/probe.log"
}
last_words() { grep -v '^$' "$folder/probe.log" | tail -n 2 | tr '\n' ' '; }

# A runner that puts the 32-bit prefix and the loader together.
write_runner() {
  local loader=$1
  cat >"$folder/wine32" <<RUNNER
#!/bin/sh
# Runs a 32-bit Windows program: $(cat "$folder/outcome" 2>/dev/null || echo "")
export WINEPREFIX="\${WINE32_PREFIX:-$folder/prefix}" WINEARCH=win32
export WINEDEBUG="\${WINEDEBUG:--all}" WINEDLLOVERRIDES="\${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec "$loader" "\$@"
RUNNER
  chmod +x "$folder/wine32"
}

# A prefix made once: later runs on the same folder reuse it.
make_prefix() {
  WINEPREFIX=$folder/prefix WINEARCH=win32 timeout 3600 "$1" wineboot --init >"$folder/wineboot.log" 2>&1
  WINEPREFIX=$folder/prefix /usr/lib/wine/wineserver -w
}

rm -f "$folder/wine32" "$folder/outcome"

# (a) a 32-bit Linux program, straight on the kernel.
printf 'int main(void) { return 0; }\n' >"$folder/native32.c"
if gcc -m32 "$folder/native32.c" -o "$folder/native32" 2>/dev/null && "$folder/native32" 2>/dev/null; then
  say "(a) the kernel runs 32-bit programs: the 32-bit wine loader /usr/lib/wine/wine"
  make_prefix /usr/lib/wine/wine
  if WINEPREFIX=$folder/prefix probe_runs /usr/lib/wine/wine; then
    verdict "32-bit Windows programs run under wine32 (the kernel runs 32-bit code)"
    write_runner /usr/lib/wine/wine
    exit 0
  fi
  say "(a) wine32 did not run the probe: $(last_words)"
else
  say "(a) the kernel does not run 32-bit programs (a gcc -m32 program fails: $("$folder/native32" 2>&1 | sed "s/.*: //" | tail -n 1))"
fi

# (b) wine64 in its experimental WoW64 mode, with the 32-bit DLLs of wine32:i386.
say "(b) trying wine64's experimental WoW64 mode"
wow64_prefix=$folder/wow64-prefix
if [ ! -d "$wow64_prefix" ]; then
  WINEPREFIX=$wow64_prefix timeout 600 /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  WINEPREFIX=$wow64_prefix /usr/lib/wine/wineserver -w
fi
if WINEPREFIX=$wow64_prefix WINEDLLPATH=/usr/lib/i386-linux-gnu/wine probe_runs timeout 300 /usr/lib/wine/wine64; then
  verdict "32-bit Windows programs run under wine64's experimental WoW64 mode"
  cat >"$folder/wine32" <<RUNNER
#!/bin/sh
# Runs a 32-bit Windows program in wine64's WoW64 mode.
export WINEPREFIX="\${WINE32_PREFIX:-$wow64_prefix}" WINEDLLPATH=/usr/lib/i386-linux-gnu/wine
export WINEDEBUG="\${WINEDEBUG:--all}" WINEDLLOVERRIDES="\${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec /usr/lib/wine/wine64 "\$@"
RUNNER
  chmod +x "$folder/wine32"
  exit 0
fi
say "(b) WoW64 mode did not run the probe: $(last_words)"
WINEPREFIX=$wow64_prefix /usr/lib/wine/wineserver -k 2>/dev/null

verdict "32-bit execution is not available on this kernel: only the static checks of the 32-bit files run"
exit 3
