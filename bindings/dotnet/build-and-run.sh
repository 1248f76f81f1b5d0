#!/usr/bin/env bash
# Builds the .NET sample with mono's mcs and runs it against a native build, with the module
# emulator as the reader driver and a new module in WORK_FOLDER:
#   build-and-run.sh BIN_FOLDER WORK_FOLDER [SAMPLE ARGUMENTS, default --all-exports]
# Needs Debian's mono-mcs and mono-runtime (scripts/install-packages.sh). Without them it
# exits 77 (a skip for ctest), or fails when VELMORA_REQUIRE_HOST_KITS=1.
set -euo pipefail

bin=$(cd "$1" && pwd)
work=$2
shift 2
[ $# -eq 0 ] && set -- --all-exports
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if ! command -v mcs >/dev/null || ! command -v mono >/dev/null; then
  echo "missing: mcs and mono (bash scripts/install-packages.sh installs them)" >&2
  [ "${VELMORA_REQUIRE_HOST_KITS:-0}" = 1 ] && exit 1
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/qorsim-home"
mcs -nologo -warnaserror -out:"$work/VelmoraSample.exe" -r:System.Core.dll \
  "$here/NativeMethods.cs" "$here/VelmoraHost.cs" "$here/Sample.cs"
cp "$here/VelmoraSample.exe.config" "$work/"

# The dllmap names libvelmora.so; the loader finds it in the build's bin folder.
export LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
QORSIM_HOME="$work/qorsim-home" mono "$work/VelmoraSample.exe" "$bin/qorsim" "$@" | tee "$work/output.txt"
grep -qx "all checks passed" "$work/output.txt"

# A sale whose signing fails with one of the library's own codes, once after the module has
# signed it and once before it saw the command: the proxy driver in front of the emulator.
if [ "$*" = "--all-exports" ]; then
  for when in after before; do
    mkdir -p "$work/qorsim-home-$when"
    expected=counted
    [ "$when" = before ] && expected=not-counted
    QORSIM_HOME="$work/qorsim-home-$when" PROXY_DRIVER_AT=3 PROXY_DRIVER_RESULT=257 \
      PROXY_DRIVER_BEFORE=$([ "$when" = before ] && echo 1 || echo 0) \
      mono "$work/VelmoraSample.exe" "$bin/proxyreader" --failed-sale "$expected" | tee "$work/output-$when.txt"
    grep -qx "all checks passed" "$work/output-$when.txt"
  done
fi
