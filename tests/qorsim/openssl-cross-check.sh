#!/usr/bin/env bash
# What the Windows build of the emulator makes, checked with OpenSSL on the build machine: its
# certificate (a self-signed P-256 certificate whose signature verifies) and a sale's
# signature over the record and the answer's values.
#   openssl-cross-check.sh <program runner, e.g. wine64> <qorsim_test_process.exe> <work folder>
set -euo pipefail
runner=$1
program=$2
work=$3
rm -rf "$work"
mkdir -p "$work/home"

# The sale of one item of 2.50 at 19 %, as the emulator's tests sign it.
record="CD0420240517CE021430C604706F7331C714D1029EAC8E1AD1A9C3C79B039EBE249210EBF403C80203D2E10CD802250CDA02040CDB021900"
length=$(printf '%02X' $((${#record} / 2)))
answers=$(printf 'load\nstart\nselect\nsend 80400000%s%s00\nquit\n' "$length" "$record" |
  "$runner" "$program" driver "$(cd "$work/home" && pwd)")
echo "$answers"
sale=$(echo "$answers" | tr -d '\r' | sed -n 4p)
[ "$(echo "$answers" | tr -d '\r' | sed -n 1,3p | tr '\n' ' ')" = "ok 0 0 " ] || { echo "FAIL: the emulator did not start"; exit 1; }
read -r -a fields <<<"$sale"
[ "${fields[0]}" = 0 ] || { echo "FAIL: the sale was refused with ${fields[0]}"; exit 1; }
answer=("${fields[@]:1}")

# C4 <identity>, C5 04 <counter>, CB 04 <signatures>, 9E 40 <r||s>
identityLength=$((16#${answer[1]}))
values=$(printf '%s' "${answer[@]:2:identityLength}")
at=$((2 + identityLength))
values+=$(printf '%s' "${answer[@]:at+2:4}" "${answer[@]:at+8:4}")
signature=$(printf '%s' "${answer[@]:at+14:64}")
[ "${answer[at+12]}" = 9E ] && [ ${#signature} = 128 ] || { echo "FAIL: not a signing answer: ${answer[*]}"; exit 1; }

hex_to_file() { perl -e 'print pack("H*", $ARGV[0])' "$1" >"$2"; }
hex_to_file "$record$values" "$work/message"
printf 'asn1=SEQUENCE:signature\n[signature]\nr=INTEGER:0x%s\ns=INTEGER:0x%s\n' \
  "${signature:0:64}" "${signature:64:64}" >"$work/signature.conf"
openssl asn1parse -genconf "$work/signature.conf" -out "$work/signature.der" -noout

openssl x509 -inform DER -in "$work/home/certificate.der" -out "$work/certificate.pem"
openssl x509 -in "$work/certificate.pem" -noout -text | grep -q 'ASN1 OID: prime256v1' ||
  { echo "FAIL: the certificate's key is not on P-256"; exit 1; }
openssl verify -x509_strict -partial_chain -check_ss_sig -CAfile "$work/certificate.pem" "$work/certificate.pem"
openssl x509 -in "$work/certificate.pem" -noout -pubkey >"$work/public.pem"
openssl dgst -sha256 -verify "$work/public.pem" -signature "$work/signature.der" "$work/message"
