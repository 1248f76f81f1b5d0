#!/usr/bin/env bash
# Installs the binding into a new virtual environment and runs its tests against a native
# build, as a host developer would:
#   test-against-build.sh BIN_FOLDER WORK_FOLDER
# BIN_FOLDER holds libvelmora.so, qorsim.so, the fake drivers and the proxy driver; WORK_FOLDER
# (made anew) gets the venv, a copy of the package sources (pip builds in place) and pytest's
# files.
# Needs Debian's python3-venv, python3-pip, python3-setuptools, python3-wheel, python3-pytest
# and python3-cryptography (scripts/install-packages.sh). Without them it exits 77 (a skip
# for ctest), or fails when VELMORA_REQUIRE_HOST_KITS=1.
set -euo pipefail

bin=$(cd "$1" && pwd)
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Debian's interpreter: the packages above live there, whatever python3 comes first in PATH.
python=${VELMORA_PYTHON:-/usr/bin/python3}

missing=""
if ! "$python" -c "import venv, ensurepip, setuptools, wheel, pytest, cryptography" 2>/dev/null; then
  missing="$python with venv, ensurepip, setuptools, wheel, pytest and cryptography"
fi
if [ -n "$missing" ]; then
  echo "missing: $missing (bash scripts/install-packages.sh installs them)" >&2
  [ "${VELMORA_REQUIRE_HOST_KITS:-0}" = 1 ] && exit 1
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cp -r "$here" "$work/src"
rm -rf "$work/src/build" "$work/src/src/velmora.egg-info"

# Debian's pip refuses the system environment, and no package index is reachable: a venv
# that sees the system's packages, and a build without isolation from Debian's setuptools.
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation "$work/src"

cd "$work"
VELMORA_TEST_BIN=$bin PYTHONDONTWRITEBYTECODE=1 \
  "$work/venv/bin/python" -m pytest -p no:cacheprovider --basetemp="$work/pytest" -q "$work/src/tests"
