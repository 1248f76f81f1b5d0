#!/usr/bin/env bash
# The main job, on a fresh Debian 12 machine as root: install what the build needs, build
# the library, the module emulator and the velmora program, and sign a sample sale against
# the emulator, printing the receipt and its QR code.
#   VELMORA_MAIN_BUILD_DIR  build folder (default: build-main in the repository)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELMORA_MAIN_BUILD_DIR:-$root/build-main}

bash "$root/scripts/install-packages.sh" main

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --parallel "$(nproc)" --target velmora_cli

# The emulated module keeps its key, certificate and counters in the build folder.
export QORSIM_HOME=$build/qorsim-state
mkdir -p "$QORSIM_HOME"

velmora=$build/bin/velmora
echo
"$velmora" info
echo
"$velmora" sale --rates 20,10,13,0,0,0 --text pos1 \
  --item "Bread:350" --item "Milk:129:2:2" --item "Coffee beans:1299:3" --item "Deposit refund:-50:1" \
  --qr-png "$build/receipt-qr.png"
