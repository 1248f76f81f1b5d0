#!/usr/bin/env python3
"""Verifies a signed sale with OpenSSL: the records of QOR_TRANSACTION and of QOR_CERTIFICATE
(one "tag;value" line each, as a host prints them) in one file.

    verify-sale-signature.py RECORDS_FILE

The emulator signs, with ECDSA P-256 over SHA-256, the REQ bytes followed by the values of the
answer's first three elements (C4, C5, CB in RES); the fourth element is the signature, r||s.
The certificate's public key checks it (openssl dgst -verify)."""
import base64
import os
import subprocess
import sys
import tempfile


def records(path):
    found = {}
    with open(path, "rb") as handle:
        for line in handle.read().decode("latin-1").splitlines():
            tag, separator, value = line.partition(";")
            if separator:
                found.setdefault(tag, value)
    return found


def elements(data):
    """The answer's tag-length-value elements: one tag byte, one length byte."""
    parts, position = [], 0
    while position < len(data):
        if len(data) - position < 2 or len(data) - position - 2 < data[position + 1]:
            sys.exit("FAIL: the answer's element at byte %d runs past its end" % position)
        length = data[position + 1]
        parts.append((data[position], data[position + 2:position + 2 + length]))
        position += 2 + length
    return parts


def der_integer(value):
    value = value.lstrip(b"\0") or b"\0"
    if value[0] & 0x80:
        value = b"\0" + value
    return b"\x02" + bytes([len(value)]) + value


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = records(sys.argv[1])
    missing = [tag for tag in ("REQ", "RES", "CRT") if tag not in found]
    if missing:
        sys.exit("FAIL: no record %s in %s" % (", ".join(missing), sys.argv[1]))
    request = base64.b64decode(found["REQ"], validate=True)
    answer = elements(base64.b64decode(found["RES"], validate=True))
    if len(answer) != 4 or answer[3][0] != 0x9E or len(answer[3][1]) != 64:
        sys.exit("FAIL: the answer is not C4, C5, CB and a 64-byte signature 9E")
    message = request + answer[0][1] + answer[1][1] + answer[2][1]
    signature = answer[3][1]
    body = der_integer(signature[:32]) + der_integer(signature[32:])
    with tempfile.TemporaryDirectory() as folder:
        paths = {name: os.path.join(folder, name) for name in ("message", "signature", "certificate", "key")}
        with open(paths["message"], "wb") as handle:
            handle.write(message)
        with open(paths["signature"], "wb") as handle:
            handle.write(b"\x30" + bytes([len(body)]) + body)
        with open(paths["certificate"], "wb") as handle:
            handle.write(base64.b64decode(found["CRT"], validate=True))
        subprocess.run(["openssl", "x509", "-inform", "DER", "-in", paths["certificate"], "-pubkey", "-noout",
                        "-out", paths["key"]], check=True)
        result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", paths["key"], "-signature",
                                 paths["signature"], paths["message"]], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("FAIL: the sale's signature does not verify against the certificate: " +
                 (result.stdout + result.stderr).strip())
    print("the sale's signature verifies against the module's certificate (C5 %s)" % found.get("C5", "?"))


if __name__ == "__main__":
    main()
