#!/usr/bin/env bash
# Installs, when missing, the Debian packages that a job uses.
#   install-packages.sh main     building the library, the emulator and the velmora program
#   install-packages.sh matrix   everything the whole test matrix needs (the default)
#   install-packages.sh bench    building and running the benchmarks (CPU and end to end)
#   install-packages.sh deb      building and checking the Debian packages (dpkg-dev, lintian,
#                                hardening-check, help2man for the manual pages, bash-completion)
#   install-packages.sh windows  building the Windows bundle (scripts/package.sh)
#   install-packages.sh wine32   running 32-bit Windows programs (scripts/wine32.sh)
set -euo pipefail

main_packages=(
  cmake ninja-build g++ libssl-dev
  pkg-config libqrencode-dev libpng-dev nlohmann-json3-dev libpcsclite-dev
)
bench_packages=(
  cmake ninja-build g++ libssl-dev libbenchmark-dev libpcsclite-dev
  pcscd vsmartcard-vpcd iproute2
)
deb_packages=(
  "${main_packages[@]}" dpkg-dev file python3
  lintian devscripts help2man man-db bash-completion
)
windows_packages=(
  cmake ninja-build git python3 nlohmann-json3-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  llvm lld clang zip unzip
)
wine32_packages=(wine64 wine32:i386 gcc-multilib g++-mingw-w64-i686)
matrix_packages=(
  "${deb_packages[@]}"
  clang libclang-rt-14-dev googletest zbar-tools locales valgrind
  g++-multilib libssl-dev:i386 libpcsclite-dev:i386 qemu-user-static openssl
  python3-venv python3-pip python3-setuptools python3-wheel python3-pytest python3-cryptography
  mono-mcs mono-runtime
  pcscd vsmartcard-vpcd iproute2
  "${windows_packages[@]}" "${wine32_packages[@]}"
)

case "${1:-matrix}" in
  main) packages=("${main_packages[@]}") ;;
  matrix) packages=("${matrix_packages[@]}") ;;
  bench) packages=("${bench_packages[@]}") ;;
  deb) packages=("${deb_packages[@]}") ;;
  windows) packages=("${windows_packages[@]}") ;;
  wine32) packages=("${wine32_packages[@]}") ;;
  *) echo "usage: $0 [main|matrix|bench|deb|windows|wine32]" >&2; exit 2 ;;
esac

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
apt-get -o DPkg::Lock::Timeout=600 update -qq
# libssl-dev comes along so that its 64-bit and 32-bit builds stay at one version, as
# multiarch requires.
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" libssl-dev
