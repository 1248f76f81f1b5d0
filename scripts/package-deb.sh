#!/usr/bin/env bash
# The Debian packages, as root on Debian: libvelmora1 (the library and velmora_pcsc),
# libvelmora-dev (header, link, pkg-config and CMake files) and velmora-tools (velmora,
# qorsim-vcard, the emulator driver, manual pages, bash completion).
#   1. built in a folder of their own with Debian's hardening flags (dpkg-buildflags),
#      installed per component (cmake --install --component) and assembled with dpkg's own
#      tools (dpkg-shlibdeps, dpkg-gensymbols, dpkg-gencontrol, dpkg-deb) from
#      packaging/debian/ and a changelog made from NEWS;
#   2. checked: hardening-check on every ELF file, lintian with no error and no warning;
#   3. installed into this machine with apt, used as a user meets them
#      (tests/package/check-install.sh: velmora info and a sale, both drivers by name, a host
#      built with find_package(velmora) and with pkg-config; the bash completion against
#      velmora --help; the manual pages), and purged again, also when a step fails.
#   package-deb.sh [BUILD_DIR]    default build-deb/; the .deb files are left in BUILD_DIR
#   VELMORA_PACKAGE_KEEP=1        leave the packages installed
#   VELMORA_BUILD_JOBS=N          build with N jobs (default: every processor)
# One run at a time per machine: a second run waits for the first (a lock in /var/lock).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-deb}
mkdir -p "$build"
build=$(cd "$build" && pwd)  # apt takes a path with a slash as a package file
packaging=$root/packaging/debian
jobs=${VELMORA_BUILD_JOBS:-$(nproc)}

fail() { echo "package-deb.sh: $*" >&2; exit 1; }
is_elf() { cmp -s -n 4 "$1" <(printf '\177ELF'); }
# Whether dpkg knows the package in any state but "not installed" (unpacked, config files...).
known_to_dpkg() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) || return 1
  [ -n "$status" ] && [ "$status" != not-installed ]
}
# Runs a step with its output in a log, shown only when the step fails.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $* (log: $log)"; }
}

bash "$root/scripts/install-packages.sh" deb

# The packages go into this machine itself: one run at a time, whichever worktree it is from.
lock=/var/lock/velmora-package-deb.lock
[ ! -L "$lock" ] || fail "$lock is a symbolic link; remove it"
exec 9>>"$lock"
if ! flock -n 9; then
  echo "package-deb.sh: another run holds $lock; waiting for it"
  flock 9
fi

mapfile -t packages < <(sed -n 's/^Package: //p' "$packaging/control")
# "velmora": the single package that earlier builds made, whose files these packages hold.
for package in "${packages[@]}" velmora; do
  ! known_to_dpkg "$package" || fail "$package is installed already; remove it first (apt-get purge $package)"
done

# 1. Build. The changelog comes first: its date dates the manual pages and the files.
debian=$build/debian  # dpkg's tools work in the folder that holds debian/
rm -rf "$debian" "$build"/*.deb
mkdir -p "$debian"
cp "$packaging/control" "$debian/control"
python3 "$packaging/changelog-from-news.py" "$root/NEWS" "$packaging/control" >"$debian/changelog"
cp "$packaging/libvelmora1.symbols" "$debian/libvelmora1.symbols"
version=$(cd "$build" && dpkg-parsechangelog -SVersion)
SOURCE_DATE_EPOCH=$(cd "$build" && dpkg-parsechangelog -STimestamp)
export SOURCE_DATE_EPOCH

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags=$(cd "$root" && dpkg-buildflags --export=sh)
eval "$flags"
# CMake reads no CPPFLAGS: the preprocessor's flags go with the compilers'.
logged "$build/configure.log" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DVELMORA_TESTS=OFF -DVELMORA_MAN_PAGES=ON -DVELMORA_PACKAGE_DOC_DIRS=ON \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS"
logged "$build/build.log" cmake --build "$build" --parallel "$jobs"
built_version=$(sed -nE 's/^#define VELMORA_VERSION_STRING "(.*)"$/\1/p' "$build/include/velmora_version.h")
[ "$built_version" = "$version" ] || fail "NEWS's newest version is $version, the project's $built_version"

# 2. Assemble each package from its install component.
for package in "${packages[@]}"; do
  stage=$debian/$package
  DESTDIR=$stage logged "$build/install-$package.log" cmake --install "$build" --component "$package"
  [ -d "$stage/usr" ] || fail "the install component $package installs nothing"
  mkdir -p "$stage/usr/share/doc/$package" "$stage/DEBIAN"
  cp "$packaging/copyright" "$stage/usr/share/doc/$package/copyright"
  gzip -9n <"$debian/changelog" >"$stage/usr/share/doc/$package/changelog.gz"
  if [ -f "$packaging/$package.lintian-overrides" ]; then
    install -D -m 0644 "$packaging/$package.lintian-overrides" "$stage/usr/share/lintian/overrides/$package"
  fi
  # As dh_strip and dh_fixperms leave them: no symbols beyond the dynamic ones, no build
  # notes; files 0644 (shared libraries too), programs 0755.
  while IFS= read -r -d '' file; do
    if is_elf "$file"; then
      case $file in
        *.so | *.so.*) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file" ;;
        *) strip --remove-section=.comment --remove-section=.note "$file" ;;
      esac
    fi
  done < <(find "$stage/usr" -type f -print0)
  find "$stage" -type d -exec chmod 0755 {} +
  find "$stage/usr" -type f -exec chmod 0644 {} +
  [ ! -d "$stage/usr/bin" ] || find "$stage/usr/bin" -type f -exec chmod 0755 {} +
done

# The library's dependencies for the programs linked against it: its symbols (checked against
# the library: a symbol added or gone fails the build until the symbols file says so), and
# shlibs for tools that read only those. ldconfig runs once per dpkg run, by trigger.
runtime=$debian/libvelmora1
(cd "$build" && logged "$build/gensymbols.log" dpkg-gensymbols -plibvelmora1 -P"$runtime" -v"$version" -c4)
soname=$(objdump -p "$(find "$runtime" -name 'libvelmora.so.*.*')" | sed -n 's/^ *SONAME *//p')
[[ $soname =~ ^(libvelmora)\.so\.([0-9]+)$ ]] || fail "libvelmora has the soname \"$soname\""
echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} libvelmora1 (>= $version)" >"$runtime/DEBIAN/shlibs"
echo "activate-noawait ldconfig" >"$runtime/DEBIAN/triggers"
chmod 0644 "$runtime"/DEBIAN/*

for package in "${packages[@]}"; do
  stage=$debian/$package
  elf_files=()
  while IFS= read -r -d '' file; do
    if is_elf "$file"; then elf_files+=("$file"); fi
  done < <(find "$stage/usr" -type f -print0 | LC_ALL=C sort -z)
  : >"$debian/$package.substvars"
  if [ ${#elf_files[@]} -gt 0 ]; then
    (cd "$build" && logged "$build/shlibdeps-$package.log" dpkg-shlibdeps -T"debian/$package.substvars" "${elf_files[@]}")
    if grep -q "warning" "$build/shlibdeps-$package.log"; then
      cat "$build/shlibdeps-$package.log" >&2
      fail "dpkg-shlibdeps warns about $package"
    fi
    # The distribution's hardening, in every binary as built. Not control-flow protection
    # (CET): Debian 12's dpkg-buildflags does not ask for it, and its C runtime's start files
    # lack the marking, so that no object linked on Debian 12 can carry it.
    for elf in "${elf_files[@]}"; do
      hardening-check --quiet --nocfprotection "$elf" || fail "hardening-check: ${elf#"$stage"} lacks a hardening feature"
      echo "hardening-check: ${elf#"$stage"}: PIE or shared, stack protector, fortify, relro, bindnow"
    done
  fi
  (cd "$build" && logged "$build/gencontrol-$package.log" dpkg-gencontrol -p"$package" -P"$stage" -T"debian/$package.substvars")
  (cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
  # The same bytes from the same NEWS and sources: no file newer than the changelog's date
  # (older ones keep theirs, so that no file is dated in the future).
  find "$stage" -newermt "@$SOURCE_DATE_EPOCH" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  logged "$build/deb-$package.log" dpkg-deb --root-owner-group -Zxz --build "$stage" "$build"
done
debs=()
for package in "${packages[@]}"; do
  deb=$build/${package}_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
  [ -f "$deb" ] || fail "dpkg-deb made no $deb"
  debs+=("$deb")
  dpkg-deb --info "$deb" | sed -n '/^ Package:/,$p'
done

# 3. lintian: no error and no warning (informational tags shown, not failing).
lintian --fail-on error,warning --display-info "${debs[@]}" | tee "$build/lintian.log" ||
  fail "lintian reports errors or warnings"
echo "lintian: no error and no warning in ${packages[*]}"

# 4. Installed, used and purged. Purged, not only removed: a package with maintainer files
# stays known to dpkg until purged.
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }
purge() {
  local status=$? known=() package
  for package in "${packages[@]}"; do
    if known_to_dpkg "$package"; then known+=("$package"); fi
  done
  if [ ${#known[@]} -gt 0 ] && ! apt_get purge -y "${known[@]}" >"$build/apt-purge.log" 2>&1; then
    cat "$build/apt-purge.log" >&2
    echo "package-deb.sh: apt-get purge ${known[*]} failed" >&2
    status=1
  fi
  for package in "${packages[@]}"; do
    if known_to_dpkg "$package"; then
      echo "package-deb.sh: $package is still known to dpkg after the purge" >&2
      status=1
    fi
  done
  # Read whole: grep -q stopping early would fail ldconfig's writes under pipefail.
  if grep -q 'libvelmora\.so' <<<"$(ldconfig -p)"; then
    echo "package-deb.sh: the dynamic linker's cache still lists libvelmora after the purge" >&2
    status=1
  fi
  [ $status -ne 0 ] || echo "package-deb.sh: ${packages[*]} purged again"
  exit $status
}
[ "${VELMORA_PACKAGE_KEEP:-0}" = 1 ] || trap purge EXIT
trap 'exit 130' INT TERM
# Their dependencies come with the build's packages already: nothing is fetched, nothing stays.
logged "$build/apt-install.log" apt_get install -y --no-install-recommends "${debs[@]}"

# Each file in the package it belongs to.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
while read -r package file; do
  owner=$(dpkg-query -S "$file" 2>/dev/null | cut -d: -f1) || true
  [ "$owner" = "$package" ] || fail "$file belongs to ${owner:-no package}, not to $package"
done <<EOF
libvelmora1 /usr/lib/$multiarch/libvelmora.so.$version
libvelmora1 /usr/lib/$multiarch/libvelmora.so.${version%%.*}
libvelmora1 /usr/lib/$multiarch/velmora/velmora_pcsc.so
libvelmora-dev /usr/lib/$multiarch/libvelmora.so
libvelmora-dev /usr/include/velmora.h
libvelmora-dev /usr/lib/$multiarch/pkgconfig/velmora.pc
libvelmora-dev /usr/lib/$multiarch/cmake/velmora/velmoraConfig.cmake
libvelmora-dev /usr/share/doc/libvelmora-dev/records.md
velmora-tools /usr/bin/velmora
velmora-tools /usr/bin/qorsim-vcard
velmora-tools /usr/lib/$multiarch/velmora/qorsim.so
velmora-tools /usr/share/man/man1/velmora.1.gz
velmora-tools /usr/share/man/man1/qorsim-vcard.1.gz
velmora-tools /usr/share/bash-completion/completions/velmora
EOF
# The ldconfig trigger ran: the dynamic linker's cache knows the library.
grep -q "libvelmora\.so\.${version%%.*} " <<<"$(ldconfig -p)" || fail "the dynamic linker's cache lacks libvelmora (no ldconfig run)"

bash "$root/tests/package/check-install.sh" --system "$build/check-install"
# As the README shows it: the program from PATH, against a fresh emulated module.
home=$(mktemp -d)
info=$(cd / && QORSIM_HOME=$home velmora info 2>&1) || fail "QORSIM_HOME=\$(mktemp -d) velmora info failed: $info"
rm -rf "$home"
echo "package-deb.sh: ${packages[*]} $version install and work"
