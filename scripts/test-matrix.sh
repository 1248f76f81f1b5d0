#!/usr/bin/env bash
# The whole test matrix, from a fresh clone on a fresh machine:
#   1. native x86-64 Linux: every test, the Python binding's (pytest in a venv) and the .NET
#      sample's (mcs, mono) included, and those through pcscd (each starts a private pcscd of
#      its own, as root); the Debian package built, installed with apt, used and purged; also
#      under AddressSanitizer and UBSan (with the library's allocations failing one by one)
#      and under ThreadSanitizer, a short run of every fuzz target, and the fuzz targets built
#      with planted faults, each of which they must catch;
#   2. i386 Linux (g++ -m32) under qemu-i386-static: stdcall exports and driver calls;
#   3. Windows x86-64 (mingw-w64) under wine64: the DLL, LoadLibraryW, GetProcAddress, the
#      qorsim.dll emulator (CNG, crypt32), its certificate and a signature also checked with
#      OpenSSL, and velmora.exe end to end;
#   4. the Windows release bundle (scripts/package.sh): its files, sums, version resources,
#      export and import tables and import libraries checked, and a sale from its sample's
#      source under wine64;
#   5. Windows i686: where this machine runs 32-bit Windows programs (scripts/wine32.sh), the
#      whole test suite against the bundle's VELMORA.dll and the bundle's 32-bit sample; else
#      it says that 32-bit execution is not available and only the static checks ran.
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
bash "$root/scripts/package-deb.sh" "$out/package"

step "1b. native x86-64 Linux with AddressSanitizer and UndefinedBehaviorSanitizer (clang), and every allocation of the library failing in turn"
CC=clang CXX=clang++ configure_and_build sanitize -DVELMORA_SANITIZE=ON -DVELMORA_ALLOC_FAILURE_TESTS=ON
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests sanitize

step "1c. native x86-64 Linux with ThreadSanitizer (clang)"
CC=clang CXX=clang++ configure_and_build tsan -DVELMORA_THREAD_SANITIZE=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_tests tsan

step "1d. a short run of every fuzz target, and each target built with planted faults must catch them"
VELMORA_FUZZ_DIR="$out/fuzz" bash "$root/scripts/fuzz.sh" "${VELMORA_FUZZ_SECONDS:-15}"
VELMORA_FUZZ_PLANTS_DIR="$out/fuzz-plants" bash "$root/scripts/fuzz-self-test.sh"

step "2. i386 Linux under qemu-i386-static"
configure_and_build i386 --toolchain "$root/cmake/toolchains/linux-i386.cmake"
run_tests i386

step "3. Windows x86-64 under wine64"
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
configure_and_build win64 --toolchain "$root/cmake/toolchains/mingw-x86_64.cmake"
timeout 300 /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
run_tests win64

step "4. Windows: the release bundle, its files checked, its x64 sample under wine64"
VELMORA_PACKAGE_DIR="$out/windows-package" bash "$root/scripts/package.sh"
bundle=$(echo "$out"/windows-package/velmora-*-windows.zip)

step "5. Windows i686: the shipped VELMORA.dll under 32-bit wine"
wine32_status=0
bash "$root/scripts/wine32.sh" "$out/wine32" || wine32_status=$?
case $wine32_status in
  0) runner32=$out/wine32/wine32 ;;
  3) runner32= ;;
  *) echo "the 32-bit probe failed (status $wine32_status)" >&2; exit 1 ;;
esac
bash "$root/scripts/check-windows-bundle.sh" "$bundle" "$out/windows-bundle" $runner32
if [ -n "$runner32" ]; then
  # The tests are built with the posix-thread compiler (GoogleTest needs std::mutex); the
  # library they load is the bundle's, built with the shipping toolchain.
  configure_and_build win32-tests --toolchain "$root/cmake/toolchains/mingw-i686-posix.cmake" \
    -DVELMORA_WINE32_RUNNER="$runner32"
  cp "$out/windows-bundle/$(basename "$bundle" .zip)/x86/VELMORA.dll" "$out/win32-tests/bin/VELMORA.dll"
  run_tests win32-tests
else
  echo "NOT RUN: the test suite on 32-bit Windows: $(cat "$out/wine32/outcome")."
  echo "The shipped 32-bit files had the static checks above (exports, ordinals, imports, version"
  echo "resources, the import library); their code ran only in its x86-64 and i386 Linux builds."
fi

step "matrix passed"
