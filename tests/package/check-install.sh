#!/usr/bin/env bash
# Checks an installed velmora as a user meets it: the files where they belong, the installed
# velmora program against the installed emulator (its information and a sale), the reader
# drivers found by name alone, its bash completion against its --help, the manual pages, and
# a host (consumer/) built against the installed header and library once with
# find_package(velmora) and once with pkg-config, and run.
#   check-install.sh --system WORK         the installed Debian packages (prefix /usr)
#   check-install.sh --staged BUILD WORK   the build folder BUILD installed with DESTDIR=WORK/root
# WORK is a scratch folder of the check's own.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage() { echo "usage: $0 --system WORK | --staged BUILD WORK" >&2; exit 2; }
fail() { echo "check-install: $*" >&2; exit 1; }

case "${1:-}" in
  --system) [ $# -eq 2 ] || usage; mode=system; work=$2; root=""; prefix=/usr ;;
  --staged) [ $# -eq 3 ] || usage; mode=staged; build=$2; work=$3; root=$work/root ;;
  *) usage ;;
esac
mkdir -p "$work"
work=$(cd "$work" && pwd)
[ "$mode" = staged ] && root=$work/root
rm -rf "$work/root" "$work/qorsim-home" "$work/cmake-consumer" "$work/pkg-config-consumer"

# Where the documents go and whether the manual pages were made: as the build was configured,
# or as the Debian packages have them.
if [ "$mode" = staged ]; then
  setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
  prefix=$(setting CMAKE_INSTALL_PREFIX)
  doc_dirs=$(setting VELMORA_PACKAGE_DOC_DIRS)
  man_pages=$(setting VELMORA_MAN_PAGES)
  DESTDIR=$root cmake --install "$build" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }
else
  doc_dirs=ON man_pages=ON
fi

# The files where they belong.
top=$root$prefix
library=$(find "$top/lib" -maxdepth 2 -name libvelmora.so.1 -print -quit)
[ -n "$library" ] || fail "no libvelmora.so.1 under $top/lib"
libdir=$(dirname "$library")
doc() { if [ "$doc_dirs" = ON ]; then echo "$top/share/doc/$1/$2"; else echo "$top/share/doc/velmora/$2"; fi; }
files=("$top/bin/velmora" "$top/bin/qorsim-vcard" "$top/include/velmora.h" "$top/include/velmora_version.h"
  "$libdir/libvelmora.so" "$libdir/velmora/qorsim.so" "$libdir/velmora/velmora_pcsc.so"
  "$libdir/pkgconfig/velmora.pc" "$libdir/cmake/velmora/velmoraConfig.cmake"
  "$(doc libvelmora1 README.md)" "$(doc libvelmora1 velmora_pcsc.md)" "$(doc libvelmora-dev records.md)"
  "$(doc velmora-tools qorsim.md)" "$top/share/bash-completion/completions/velmora")
if [ "$man_pages" = ON ]; then
  files+=("$top/share/man/man1/velmora.1.gz" "$top/share/man/man1/qorsim-vcard.1.gz")
fi
for file in "${files[@]}"; do
  [ -e "$file" ] || fail "$file is missing"
done
dynamic=$(readelf -d "$library")
grep -q 'Library soname: \[libvelmora.so.1\]' <<<"$dynamic" || fail "libvelmora.so.1 has another soname: $dynamic"
grep -q 'Library runpath: \[\$ORIGIN/velmora\]' <<<"$dynamic" ||
  fail "libvelmora.so.1 lacks the RUNPATH \$ORIGIN/velmora to its drivers: $dynamic"

# Run from the scratch folder, so that nothing is found by chance beside the caller.
cd "$work"
mkdir -p "$work/qorsim-home"
run_env=(env -u LD_LIBRARY_PATH -u VELMORA_TRACE QORSIM_HOME="$work/qorsim-home" LC_ALL=C)
program_env=("${run_env[@]}")
# A program installed into one of the system's library folders has no RUNPATH: installed, the
# system's search finds the library; staged, it is pointed there.
if [ "$mode" = staged ] && ! grep -q 'Library runpath' <<<"$(readelf -d "$top/bin/velmora")"; then
  program_env+=(LD_LIBRARY_PATH="$libdir")
fi

# The installed program finds the installed library, and the library the emulator by name.
version=$("${program_env[@]}" "$top/bin/velmora" --version) || fail "velmora --version failed: $version"
grep -q "^library libvelmora.so.1: loads" <<<"$version" || fail "velmora --version: $version"
info=$("${program_env[@]}" "$top/bin/velmora" info 2>&1) || fail "velmora info failed: $info"
grep -q "QORSIM" <<<"$info" || fail "velmora info did not reach the emulator: $info"
# A sale, signed by the emulator: the first sale it counts, with its signature.
sale=$("${program_env[@]}" "$top/bin/velmora" sale --rates 20,10,13,0,0,0 --item Bread:350 --item Milk:129:2:2 \
  --records 2>&1) || fail "velmora sale failed: $sale"
grep -qx "C5;1" <<<"$sale" && grep -qE "^9E;[A-Z2-7=-]{100,}$" <<<"$sale" ||
  fail "velmora sale gave no signed sale (C5;1 and a signature 9E): $sale"
# velmora_pcsc loads by name too; without a reader its card operation fails, not the load.
pcsc=$("${program_env[@]}" timeout 60 "$top/bin/velmora" info --driver velmora_pcsc 2>&1) || true
if grep -q "LOAD_INTERFACE" <<<"$pcsc"; then fail "velmora_pcsc did not load by name: $pcsc"; fi

# The bash completion offers what the installed program's --help lists; installed into the
# system, bash-completion loads it on demand.
completion=$top/share/bash-completion/completions/velmora
bash "$here/check-bash-completion.sh" "$top/bin/velmora" "$completion" >"$work/completion.log" 2>&1 ||
  { cat "$work/completion.log"; fail "the installed bash completion does not match velmora --help"; }
if [ "$mode" = system ]; then
  loaded=$(bash --norc -c 'source /usr/share/bash-completion/bash_completion && __load_completion velmora && complete -p velmora' 2>&1) ||
    fail "bash-completion does not load the completion of velmora: $loaded"
  grep -q -- "-F _velmora velmora" <<<"$loaded" || fail "bash-completion loaded another completion for velmora: $loaded"
fi

# The manual pages: made, named and readable without warnings from man.
if [ "$man_pages" = ON ]; then
  for page in velmora qorsim-vcard; do
    file=$top/share/man/man1/$page.1.gz
    [ "$mode" = staged ] || [ "$(man -w "$page")" = "$file" ] || fail "man -w $page finds $(man -w "$page"), not $file"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>"$work/man-$page.log") ||
      fail "man cannot show $file: $(cat "$work/man-$page.log")"
    [ ! -s "$work/man-$page.log" ] || fail "man warns about $file: $(cat "$work/man-$page.log")"
    grep -qE "^ +$page +- " <<<"$text" || fail "$file has no NAME line \"$page - ...\""
    grep -q -- "--help" <<<"$text" || fail "$file does not list the options of $page --help"
  done
fi

# A host built with find_package(velmora).
cmake_args=(-S "$here/consumer" -B "$work/cmake-consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release)
[ "$mode" = staged ] && cmake_args+=(-DCMAKE_PREFIX_PATH="$top")
cmake "${cmake_args[@]}" >"$work/cmake-consumer.log" 2>&1 &&
  cmake --build "$work/cmake-consumer" >>"$work/cmake-consumer.log" 2>&1 ||
  { cat "$work/cmake-consumer.log"; fail "the consumer did not build with find_package(velmora)"; }
found=$(sed -n 's/^velmora_DIR:PATH=//p' "$work/cmake-consumer/CMakeCache.txt")
[ "$found" -ef "$libdir/cmake/velmora" ] || fail "find_package(velmora) took $found, not $libdir/cmake/velmora"
"${run_env[@]}" "$work/cmake-consumer/consumer" >"$work/cmake-consumer.out" ||
  fail "the consumer built with find_package(velmora) failed: $(cat "$work/cmake-consumer.out")"

# A host built with pkg-config.
pkg_env=(env)
[ "$mode" = staged ] && pkg_env+=(PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root")
flags=$("${pkg_env[@]}" pkg-config --cflags --libs velmora) || fail "pkg-config does not find velmora"
pc_folder=$("${pkg_env[@]}" pkg-config --variable=pcfiledir velmora)
[ "$pc_folder" -ef "$libdir/pkgconfig" ] || fail "pkg-config took velmora.pc from $pc_folder, not $libdir/pkgconfig"
pc_version=$("${pkg_env[@]}" pkg-config --modversion velmora)
grep -q "^velmora ${pc_version}\$" <<<"$version" || fail "velmora.pc says $pc_version, the program: $version"
# shellcheck disable=SC2086 # the flags are words
cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$here/consumer/consumer.c" $flags -o "$work/pkg-config-consumer" ||
  fail "the consumer did not build with pkg-config ($flags)"
consumer_env=("${run_env[@]}")
[ "$mode" = staged ] && consumer_env+=(LD_LIBRARY_PATH="$libdir")
"${consumer_env[@]}" "$work/pkg-config-consumer" >"$work/pkg-config-consumer.out" ||
  fail "the consumer built with pkg-config failed: $(cat "$work/pkg-config-consumer.out")"

echo "check-install: $mode install under ${root:-/} (prefix $prefix, libdir $libdir) works"
