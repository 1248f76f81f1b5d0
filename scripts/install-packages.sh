#!/usr/bin/env bash
# Installs, when missing, every Debian package that the builds and the test matrix use.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev googletest libssl-dev
  g++-multilib libssl-dev:i386 qemu-user-static
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-i686 wine64
  locales valgrind
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# Keep the 64-bit and 32-bit OpenSSL at one version, as multiarch requires.
apt-get install -y -qq --no-install-recommends "${missing[@]}" libssl-dev
