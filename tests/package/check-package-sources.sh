#!/usr/bin/env bash
# Checks that the facts the packages repeat agree with their one source:
#   - LICENSE is the Apache License 2.0 as Debian ships it, and the header, the Python
#     package and the Debian copyright file name that licence;
#   - NEWS's newest version is the project's, and the Debian changelog made from NEWS is one
#     that dpkg reads; a NEWS that the changelog could not carry whole is refused;
#   - the symbols file of libvelmora1 lists exactly the library's exports;
#   - SECURITY.md names the packages' maintainer address.
#   check-package-sources.sh SOURCE_DIR PROJECT_VERSION WORK
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 SOURCE_DIR PROJECT_VERSION WORK" >&2; exit 2; }
source_dir=$1
project_version=$2
work=$3
packaging=$source_dir/packaging/debian
failures=0
fail() { echo "check-package-sources: $*" >&2; failures=$((failures + 1)); }
rm -rf "$work"
mkdir -p "$work"

# The licence.
common=/usr/share/common-licenses/Apache-2.0
if [ -f "$common" ]; then
  cmp -s "$source_dir/LICENSE" "$common" || fail "LICENSE differs from $common"
else
  grep -q "Apache License" "$source_dir/LICENSE" && grep -q "Version 2.0, January 2004" "$source_dir/LICENSE" ||
    fail "LICENSE is not the Apache License 2.0"
fi
[ "$(head -n 1 "$source_dir/include/velmora.h")" = "/* SPDX-License-Identifier: Apache-2.0 */" ] ||
  fail "include/velmora.h does not start with its SPDX line"
grep -qxF 'license = {text = "Apache-2.0"}' "$source_dir/bindings/python/pyproject.toml" ||
  fail "bindings/python/pyproject.toml does not name the licence Apache-2.0"
grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$packaging/copyright" &&
  [ "$(sed -n 's/^License: //p' "$packaging/copyright" | sort -u)" = "Apache-2.0" ] ||
  fail "packaging/debian/copyright is not a machine-readable copyright file for Apache-2.0 alone"

# The version and the changelog.
news_version=$(python3 "$packaging/changelog-from-news.py" --version "$source_dir/NEWS") ||
  fail "NEWS cannot be read"
[ "$news_version" = "$project_version" ] ||
  fail "NEWS's newest release is $news_version, the project's version $project_version: add its NEWS"
mkdir -p "$work/source/debian"
if python3 "$packaging/changelog-from-news.py" "$source_dir/NEWS" "$packaging/control" >"$work/source/debian/changelog"; then
  [ -z "$(awk 'length > 80 && !/^ -- /' "$work/source/debian/changelog")" ] || fail "the changelog has lines over 80 columns"
  if command -v dpkg-parsechangelog >/dev/null; then
    parsed=$(cd "$work/source" && dpkg-parsechangelog -SVersion 2>&1) && [ "$parsed" = "$project_version" ] ||
      fail "dpkg-parsechangelog reads the changelog made from NEWS as: $parsed"
  fi
else
  fail "no changelog is made from NEWS"
fi
# NEWS texts that the changelog could not carry whole, each refused with a reason.
while IFS='|' read -r case_name text reason; do
  printf '%b' "$text" >"$work/NEWS-$case_name"
  if output=$(python3 "$packaging/changelog-from-news.py" "$work/NEWS-$case_name" "$packaging/control" 2>&1); then
    fail "a NEWS with $case_name gave a changelog: $output"
  elif ! grep -qF "$reason" <<<"$output"; then
    fail "a NEWS with $case_name was refused without saying \"$reason\": $output"
  fi
done <<'EOF'
prose|Version 1.0.0 (2026-12-15)\n-----\nThe first release.\n- one change\n|holds only
no-items|Version 1.0.0 (2026-12-15)\n-----\n\n|lists no changes
no-heading|- one change\n|no heading
older-first|Version 1.0.0 (2026-12-15)\n- one\nVersion 1.1.0 (2026-12-20)\n- two\n|not older
bad-date|Version 1.0.0 (2026-02-30)\n- one\n|no such date
EOF

# The symbols file: exactly the exports of the interface table.
exports=$(python3 "$source_dir/interface/interface.py" exports | cut -d ' ' -f 2 | LC_ALL=C sort)
symbols=$(sed -nE 's/^ ([A-Z_]+)@Base [0-9.]+$/\1/p' "$packaging/libvelmora1.symbols" | LC_ALL=C sort)
[ -n "$exports" ] && [ "$exports" = "$symbols" ] ||
  fail "libvelmora1.symbols lists other symbols than the interface table exports: $(diff <(echo "$exports") <(echo "$symbols") | grep '^[<>]' | tr '\n' ' ')"

# The maintainer's address, where reports go.
address=$(sed -nE 's/^Maintainer: .*<(.*)>$/\1/p' "$packaging/control")
[ -n "$address" ] && grep -qF "$address" "$source_dir/SECURITY.md" ||
  fail "SECURITY.md does not name the maintainers' address ${address:-(none in control)}"

[ $failures -eq 0 ] || exit 1
echo "check-package-sources: licence, version $project_version, changelog, symbols and address agree"
