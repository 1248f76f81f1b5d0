#!/usr/bin/env bash
# Checks the Windows bundle that scripts/package.sh made:
#   check-windows-bundle.sh BUNDLE.zip FOLDER [RUNNER32]
# unpacks it into FOLDER and checks its contents, its SHA256SUMS, the export and import tables
# and version resources of its DLLs and programs and its import libraries (a freestanding host
# linked against each VELMORA.lib with clang and lld; the x64 one runs under wine64 with the
# caller's WINEPREFIX). RUNNER32, a runner of 32-bit Windows programs (scripts/wine32.sh), also
# runs the x86 host and the 32-bit sample, which signs a sale with the bundled qorsim.dll whose
# signature is checked with OpenSSL. Without RUNNER32 the x86 files are checked statically
# only, and the output says so.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bundle=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
folder=$2
runner32=${3:-}
name=$(basename "$bundle" .zip)
version=${name#velmora-}
version=${version%-windows}

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$folder"
mkdir -p "$folder"
unzip -q "$bundle" -d "$folder"
top=$folder/$name
[ -d "$top" ] || fail "$bundle has no folder $name"

# Contents: exactly these files.
expected="LICENSE.txt README.txt SHA256SUMS docs/records.md include/velmora.h include/velmora_version.h
sample/velmora_sample.c sample/velmora_sample.exe velmora.def"
for arch in x86 x64; do
  expected+=" $arch/VELMORA.dll $arch/VELMORA.lib $arch/velmora.exe $arch/velmora_pcsc.dll $arch/qorsim.dll"
done
actual=$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$(echo $expected | tr ' ' '\n' | LC_ALL=C sort)" ]; then
  diff <(echo $expected | tr ' ' '\n' | LC_ALL=C sort) <(echo "$actual") >&2 || true
  fail "the bundle's files differ from the list (< expected, > found)"
fi
echo "contents: $(echo "$actual" | wc -l) files as listed"
# The licence: the project's LICENSE, with Windows line ends.
[ "$(tr -d '\r' <"$top/LICENSE.txt")" = "$(cat "$root/LICENSE")" ] && grep -q $'\r$' "$top/LICENSE.txt" ||
  fail "LICENSE.txt is not the project's LICENSE with Windows line ends"
echo "LICENSE.txt: the project's licence"

# The sums cover every file but themselves.
listed=$(sed -E 's/^[0-9a-f]{64}  //' "$top/SHA256SUMS" | LC_ALL=C sort)
[ "$listed" = "$(echo "$actual" | grep -vx SHA256SUMS)" ] || fail "SHA256SUMS does not list every file"
(cd "$top" && sha256sum --quiet -c SHA256SUMS) || fail "a file differs from its SHA-256 sum"
echo "SHA256SUMS: every file matches"

# The version: the header, the resources, the bundle's name.
grep -qx "#define VELMORA_VERSION_STRING \"$version\"" "$top/include/velmora_version.h" ||
  fail "velmora_version.h does not say $version"
for file in "$top"/x86/*.dll "$top"/x86/*.exe "$top"/x64/*.dll "$top"/x64/*.exe; do
  python3 "$root/scripts/check-windows-version.py" "$file" "$version"
done

# Export and import tables.
bash "$root/scripts/check-windows-dll.sh" "$top/x86/VELMORA.dll"
OBJDUMP=x86_64-w64-mingw32-objdump bash "$root/scripts/check-windows-dll.sh" "$top/x64/VELMORA.dll"
for arch in x86 x64; do
  objdump=$([ $arch = x86 ] && echo i686-w64-mingw32-objdump || echo x86_64-w64-mingw32-objdump)
  OBJDUMP=$objdump bash "$root/scripts/check-windows-driver.sh" "$top/$arch/velmora_pcsc.dll" WinSCard.dll
  # The emulator: CNG and crypt32, and the local application data folder from shell32 and ole32.
  OBJDUMP=$objdump bash "$root/scripts/check-windows-driver.sh" "$top/$arch/qorsim.dll" \
    bcrypt.dll crypt32.dll shell32.dll ole32.dll
  imports=$($objdump -p "$top/$arch/velmora.exe" | sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p' | sort -u | tr '\n' ' ')
  case " $imports" in *" VELMORA.dll "*) fail "$arch/velmora.exe links VELMORA.dll: it must load it at run time" ;; esac
  echo "$arch/velmora.exe: imports $imports"
done

# The import libraries: the decorated names for x86, plain ones for x64, every export of the
# interface table, as the bundle's velmora.def lists them with their ordinals.
table=$(python3 "$root/interface/interface.py" exports)
count=$(echo "$table" | wc -l)
[ "$(sed -nE 's/^[[:space:]]*([A-Z_]+@[0-9]+) @([0-9]+)$/\2 \1/p' "$top/velmora.def")" = \
  "$(echo "$table" | cut -d ' ' -f 1,3)" ] || fail "velmora.def does not list the $count exports of the interface table"
exports=$(echo "$table" | cut -d ' ' -f 3)
x86_symbols=$(llvm-nm "$top/x86/VELMORA.lib" 2>/dev/null | sed -nE 's/^[0-9a-f]+ T _([A-Z_]+@[0-9]+)$/\1/p' | sort)
[ "$x86_symbols" = "$(echo "$exports" | sort)" ] || fail "x86/VELMORA.lib does not define _NAME@SIZE for every export"
x64_symbols=$(llvm-nm "$top/x64/VELMORA.lib" 2>/dev/null | sed -nE 's/^[0-9a-f]+ T ([A-Z_]+)$/\1/p' | sort)
[ "$x64_symbols" = "$(echo "$exports" | sed 's/@.*//' | sort)" ] || fail "x64/VELMORA.lib does not define every export"
echo "import libraries: the $count exports, decorated for x86"

# A host linked against each import library, freestanding (no C runtime, no Windows SDK here).
hosts=$folder/import-hosts
for arch in x86 x64; do
  mkdir -p "$hosts/$arch"
  if [ $arch = x86 ]; then
    target=i686-pc-windows-msvc machine=i386 kill=-k
    cp "$root/windows/import-host/kernel32.def" "$hosts/$arch/kernel32.def"
  else
    target=x86_64-pc-windows-msvc machine=i386:x86-64 kill=
    sed -E 's/@[0-9]+$//' "$root/windows/import-host/kernel32.def" >"$hosts/$arch/kernel32.def"
  fi
  llvm-dlltool -m $machine $kill -d "$hosts/$arch/kernel32.def" -l "$hosts/$arch/kernel32.lib"
  clang --target=$target -fuse-ld=lld -ffreestanding -nostdlib -O2 -Wall -Wextra -Werror \
    -I"$top/include" "$root/windows/import-host/import_host.c" "$top/$arch/VELMORA.lib" "$hosts/$arch/kernel32.lib" \
    -Wl,/entry:host_main -Wl,/subsystem:console -o "$hosts/$arch/import_host.exe"
  cp "$top/$arch/VELMORA.dll" "$hosts/$arch/"
done
# Its imports from VELMORA.dll: every export, undecorated, as the DLL names them.
host_imports=$(i686-w64-mingw32-objdump -p "$hosts/x86/import_host.exe" |
  sed -n '/DLL Name: VELMORA.dll/,/DLL Name:/p' | sed -nE 's/^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+([A-Z_]+)$/\1/p' | sort)
[ "$host_imports" = "$(echo "$exports" | sed 's/@.*//' | sort)" ] ||
  fail "the x86 host does not import every export from VELMORA.dll by its undecorated name"
echo "x86 import host: imports the $count exports from VELMORA.dll by their undecorated names"
(cd "$hosts/x64" && /usr/lib/wine/wine64 import_host.exe) | tr -d '\r' | tail -n 1
if [ -n "$runner32" ]; then
  (cd "$hosts/x86" && "$runner32" import_host.exe) | tr -d '\r' | tail -n 1
else
  echo "NOT RUN: the x86 import host (32-bit execution is not available here): its import table was checked"
fi

# The sample's source, built for x64 from the bundle's header, against the bundle's x64 DLLs
# under wine64: a sale through the bundled emulator whose signature verifies.
run64=$folder/sample-run-x64
mkdir -p "$run64/qorsim-home"
x86_64-w64-mingw32-gcc -O2 -Wall -Werror -static -I"$top/include" "$top/sample/velmora_sample.c" \
  -o "$run64/velmora_sample.exe"
cp "$top"/x64/*.dll "$run64/"
(cd "$run64" && QORSIM_HOME="$run64/qorsim-home" /usr/lib/wine/wine64 velmora_sample.exe qorsim) |
  tr -d '\r' >"$run64/records.txt"
(cd "$run64" && /usr/lib/wine/wine64 "$top/x64/velmora.exe" verify records.txt) | tr -d '\r'
echo "x64 sample (built from the bundle's source): signed a sale with the bundled x64 DLLs; its signature verifies"

# The 32-bit sample from the bundle.
if [ -z "$runner32" ]; then
  echo "NOT RUN: the 32-bit sample (32-bit execution is not available here)"
  exit 0
fi
run=$folder/sample-run
mkdir -p "$run/qorsim-home"
cp "$top/sample/velmora_sample.exe" "$top"/x86/*.dll "$run/"
(cd "$run" && QORSIM_HOME="$run/qorsim-home" "$runner32" velmora_sample.exe qorsim) | tr -d '\r' >"$run/records.txt"
(cd "$run" && "$runner32" "$top/x86/velmora.exe" verify records.txt) | tr -d '\r'
echo "32-bit sample: signed a sale with the bundled VELMORA.dll and qorsim.dll; its signature verifies"
