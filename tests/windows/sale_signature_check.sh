#!/usr/bin/env bash
# scripts/verify-sale-signature.py against a sale the emulator signs: the records of velmora
# sale and velmora certificate verify, and a record changed by one byte does not.
#   sale_signature_check.sh SOURCE_DIR VELMORA_PROGRAM WORK_FOLDER
set -euo pipefail
source_dir=$1 velmora=$2 work=$3
rm -rf "$work"
mkdir -p "$work/home"
export QORSIM_HOME=$work/home LC_ALL=C
"$velmora" sale --rates 20,10,0,0,0,0 --item Bread:250 --item Tea:120:2 --records >"$work/records.txt"
"$velmora" certificate --records >>"$work/records.txt"
python3 "$source_dir/scripts/verify-sale-signature.py" "$work/records.txt"
# The request with its date changed (2024 -> 2025 in the CD element's packed digits).
python3 - "$work/records.txt" "$work/changed.txt" <<'PY'
import base64, sys
lines = open(sys.argv[1]).read().splitlines()
out = []
for line in lines:
    if line.startswith("REQ;"):
        request = bytearray(base64.b64decode(line[4:]))
        request[3] ^= 0x01
        line = "REQ;" + base64.b64encode(bytes(request)).decode()
    out.append(line)
open(sys.argv[2], "w").write("\n".join(out) + "\n")
PY
if python3 "$source_dir/scripts/verify-sale-signature.py" "$work/changed.txt"; then
  echo "FAIL: a changed request verified" >&2
  exit 1
fi
echo "a changed request does not verify"
