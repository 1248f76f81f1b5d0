#!/usr/bin/env bash
# The Debian package, as root on Debian: built (cpack) from a build folder of its own
# configured for prefix /usr, installed into this machine with apt, checked as a user meets it
# (tests/package/check-install.sh: the velmora program, both drivers by name, a host built with
# find_package(velmora) and with pkg-config), and purged again, also when a check fails.
#   package-deb.sh [BUILD_DIR]    default build-deb/; the package is left in BUILD_DIR
#   VELMORA_PACKAGE_KEEP=1        leave the package installed
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-deb}
mkdir -p "$build"
build=$(cd "$build" && pwd)  # apt takes a path with a slash as a package file

bash "$root/scripts/install-packages.sh" deb
if dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q "ok installed"; then
  echo "package-deb.sh: a velmora package is installed already; remove it first (apt-get remove velmora)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELMORA_TESTS=OFF >"$build/configure.log" || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --parallel "$(nproc)"
rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
package=$(echo "$build"/velmora_*_"$(dpkg --print-architecture)".deb)
[ -f "$package" ] || { echo "package-deb.sh: cpack made no $package" >&2; exit 1; }
dpkg-deb --info "$package"

# Purged, not only removed: a package with maintainer scripts stays listed until purged.
remove() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y velmora >"$build/apt-purge.log" 2>&1 ||
    { cat "$build/apt-purge.log"; echo "package-deb.sh: apt-get purge velmora failed" >&2; exit 1; }
  if dpkg-query -W velmora >/dev/null 2>&1; then
    echo "package-deb.sh: velmora is still known to dpkg after the purge" >&2
    exit 1
  fi
  echo "package-deb.sh: velmora removed again"
}
[ "${VELMORA_PACKAGE_KEEP:-0}" = 1 ] || trap remove EXIT
# Its dependencies come with the build's packages already: nothing is fetched, nothing stays.
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$package" >"$build/apt-install.log" 2>&1 ||
  { cat "$build/apt-install.log"; echo "package-deb.sh: apt-get install $package failed" >&2; exit 1; }
bash "$root/tests/package/check-install.sh" --system "$build/check-install"
echo "package-deb.sh: $(basename "$package") installs and works"
