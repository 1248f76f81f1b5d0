#!/usr/bin/env bash
# Builds the .NET sample with mono's mcs and runs it against a native build, with the module
# emulator as the reader driver and a new module in WORK_FOLDER:
#   build-and-run.sh BIN_FOLDER WORK_FOLDER [SAMPLE ARGUMENTS, default --all-exports]
# The version the emulator reports is checked against the build's velmora_version.h (beside
# BIN_FOLDER, in include/), or VELMORA_PROJECT_VERSION when set.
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
  "$here/NativeMethods.cs" "$here/PcscResults.cs" "$here/VelmoraHost.cs" "$here/Sample.cs"
cp "$here/VelmoraSample.exe.config" "$work/"

# The dllmap names libvelmora.so; the loader finds it in the build's bin folder.
export LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
if [ -z "${VELMORA_PROJECT_VERSION:-}" ] && [ -f "$bin/../include/velmora_version.h" ]; then
  VELMORA_PROJECT_VERSION=$(sed -nE 's/^#define VELMORA_VERSION_STRING "(.*)"$/\1/p' "$bin/../include/velmora_version.h")
  export VELMORA_PROJECT_VERSION
fi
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
  # velmora_pcsc's PC/SC results by name: the proxy under that name fails the module
  # information (the second command) with SCARD_E_NOT_TRANSACTED.
  mkdir -p "$work/pcsc" "$work/qorsim-home-pcsc"
  cp "$bin/proxyreader.so" "$work/pcsc/velmora_pcsc.so"
  QORSIM_HOME="$work/qorsim-home-pcsc" PROXY_DRIVER_TARGET="$bin/qorsim.so" PROXY_DRIVER_AT=2 \
    PROXY_DRIVER_RESULT=-2146435050 mono "$work/VelmoraSample.exe" "$work/pcsc/velmora_pcsc" --pcsc-failure |
    tee "$work/output-pcsc.txt"
  grep -qx "all checks passed" "$work/output-pcsc.txt"
fi
