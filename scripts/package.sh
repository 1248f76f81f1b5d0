#!/usr/bin/env bash
# The Windows bundle: builds VELMORA.dll and its companions for x86 (the shipping toolchain,
# cmake/toolchains/mingw-i686.cmake) and x64, makes the MSVC import libraries and writes
#   <folder>/velmora-<version>-windows.zip
# with x86/, x64/, include/, docs/records.md, velmora.def, sample/, README.txt, LICENSE.txt
# and SHA256SUMS.
#   VELMORA_PACKAGE_DIR  folder for the builds and the bundle (default: build-package)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${VELMORA_PACKAGE_DIR:-$root/build-package}
jobs=$(nproc)

bash "$root/scripts/install-packages.sh" windows
mkdir -p "$out"

build() {
  local dir=$1 toolchain=$2
  cmake -S "$root" -B "$out/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF \
    --toolchain "$root/cmake/toolchains/$toolchain" >"$out/$dir.configure.log" ||
    { cat "$out/$dir.configure.log"; return 1; }
  cmake --build "$out/$dir" --parallel "$jobs" >"$out/$dir.build.log" ||
    { tail -n 50 "$out/$dir.build.log"; return 1; }
}
build win32 mingw-i686.cmake
build win64 mingw-x86_64.cmake

version=$(sed -nE 's/^#define VELMORA_VERSION_STRING "(.*)"$/\1/p' "$out/win32/include/velmora_version.h")
[ -n "$version" ] || { echo "package.sh: no version in velmora_version.h" >&2; exit 1; }
name=velmora-$version-windows
stage=$out/stage/$name
rm -rf "$out/stage" "$out/$name.zip"
mkdir -p "$stage/x86" "$stage/x64" "$stage/include" "$stage/sample" "$stage/docs"

# The import libraries: x86 from the decorated names (MSVC's stdcall callers look for
# _QOR_TRANSACTION@36; -k imports it as QOR_TRANSACTION), x64 undecorated. The build made the
# module definition from the interface table.
{
  echo "; VELMORA $version: the exports, their stdcall argument sizes (x86) and their ordinals."
  sed -E '/^;/d; s/^([[:space:]]*)[A-Z_]+=([A-Z_]+@[0-9]+)/\1\2/' "$out/win32/interface/velmora.def"
} >"$stage/velmora.def"
sed -E 's/@[0-9]+ @/ @/' "$stage/velmora.def" >"$out/stage/velmora-x64.def"
llvm-dlltool -m i386 -k -d "$stage/velmora.def" -l "$stage/x86/VELMORA.lib"
llvm-dlltool -m i386:x86-64 -d "$out/stage/velmora-x64.def" -l "$stage/x64/VELMORA.lib"

for arch in x86 x64; do
  bin=$out/$([ "$arch" = x86 ] && echo win32 || echo win64)/bin
  cp "$bin/VELMORA.dll" "$bin/velmora_pcsc.dll" "$bin/qorsim.dll" "$bin/velmora.exe" "$stage/$arch/"
done
cp "$root/include/velmora.h" "$out/win32/include/velmora_version.h" "$stage/include/"
cp "$root/docs/records.md" "$stage/docs/"
cp "$root/windows/sample/velmora_sample.c" "$out/win32/bin/velmora_sample.exe" "$stage/sample/"
# Windows line ends, for Notepad.
sed "s/@VERSION@/$version/g; s/\$/\r/" "$root/windows/README-windows.txt" >"$stage/README.txt"
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"

# The same bytes from the same commit: fixed times, sorted entries, no extra fields.
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)
(
  cd "$stage"
  find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS
  find . -exec touch -h -d "@$epoch" {} +
  cd ..
  find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -X -q -D "$out/$name.zip" -@
)
echo "$out/$name.zip"
