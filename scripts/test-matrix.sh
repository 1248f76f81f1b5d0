#!/usr/bin/env bash
# The whole test matrix, from a fresh clone on a fresh machine:
#   1. native x86-64 Linux: every test, the Python binding's (pytest in a venv) and the .NET
#      sample's (mcs, mono) included, and those through pcscd (each starts a private pcscd of
#      its own, as root); the Debian package built, installed with apt, used and purged; also
#      under AddressSanitizer and UBSan and under ThreadSanitizer, and a short run of every
#      fuzz target;
#   2. i386 Linux (g++ -m32) under qemu-i386-static: stdcall exports and driver calls;
#   3. Windows x86-64 (mingw-w64) under wine64: the DLL, LoadLibraryW, GetProcAddress, and the
#      qorsim.dll emulator (CNG, crypt32), its certificate and a signature also checked with OpenSSL;
#   4. Windows i686: VELMORA.dll and the velmora_pcsc.dll and qorsim.dll reader drivers built,
#      and their export and import tables checked.
# Any failure fails the whole run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${VELMORA_MATRIX_DIR:-$root/build-matrix}
jobs=$(nproc)

bash "$root/scripts/install-packages.sh"
# A decimal-comma locale for the number-text tests.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

step() { printf '\n=== %s ===\n' "$*"; }

configure_and_build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$out/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$out/$dir.configure.log" ||
    { cat "$out/$dir.configure.log"; return 1; }
  cmake --build "$out/$dir" --parallel "$jobs"
}

run_tests() {
  ctest --test-dir "$out/$1" --output-on-failure --parallel "$jobs" --timeout 900
}

mkdir -p "$out"

step "1. native x86-64 Linux, with the Python binding and the .NET sample"
configure_and_build native
# The host kits' tests must run here: a missing tool fails them instead of skipping them.
VELMORA_REQUIRE_HOST_KITS=1 run_tests native

step "1a. the Debian package: built, installed with apt, used, purged"
bash "$root/scripts/package.sh" "$out/package"

step "1b. native x86-64 Linux with AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
CC=clang CXX=clang++ configure_and_build sanitize -DVELMORA_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests sanitize

step "1c. native x86-64 Linux with ThreadSanitizer (clang)"
CC=clang CXX=clang++ configure_and_build tsan -DVELMORA_THREAD_SANITIZE=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_tests tsan

step "1d. a short run of every fuzz target"
VELMORA_FUZZ_DIR="$out/fuzz" bash "$root/scripts/fuzz.sh" "${VELMORA_FUZZ_SECONDS:-15}"

step "2. i386 Linux under qemu-i386-static"
configure_and_build i386 --toolchain "$root/cmake/toolchains/linux-i386.cmake"
run_tests i386

step "3. Windows x86-64 under wine64"
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
configure_and_build win64 --toolchain "$root/cmake/toolchains/mingw-x86_64.cmake"
timeout 300 /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
run_tests win64

step "4. Windows i686: VELMORA.dll, velmora_pcsc.dll and qorsim.dll"
configure_and_build win32 --toolchain "$root/cmake/toolchains/mingw-i686.cmake" -DVELMORA_TESTS=OFF
bash "$root/scripts/check-windows-dll.sh" "$out/win32/bin/VELMORA.dll"
bash "$root/scripts/check-windows-driver.sh" "$out/win32/bin/velmora_pcsc.dll" WinSCard.dll
# The emulator: CNG and crypt32, and the local application data folder from shell32 and ole32.
bash "$root/scripts/check-windows-driver.sh" "$out/win32/bin/qorsim.dll" bcrypt.dll crypt32.dll shell32.dll ole32.dll

step "matrix passed"
