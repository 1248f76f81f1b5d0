// velmora verify: a signed sale checked against the module's certificate, without the library
// or the module. Only the emulator's signature scheme is known: ECDSA P-256 over SHA-256 of
// the request (REQ) followed by the values of the answer's first three elements (C4, C5, CB in
// RES); the answer's fourth element (9E) is the signature, r and s. Every other record of the
// sale must agree with those bytes: ITL with the digest C7 in the request, C7, C4, C5, CB and
// 9E with the request and the answer, QR with both.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base64.h"
#include "records.h"

namespace velmora_cli {

// One sale's records and where they came from ("line 3" of a journal, or "").
struct SaleRecords {
    std::vector<Record> records;
    std::string where;
};

// The sales in a text: "tag;value" records (sale --records), a JSON array of records (sale
// --json), a journal line or a whole journal (each signed sale in it), or a QR text. Throws
// UsageError when it holds no signed sale.
std::vector<SaleRecords> ReadSales(std::string_view text);

// The certificate of a file: PEM ("-----BEGIN CERTIFICATE-----") or DER. Throws UsageError.
Bytes CertificateOfFile(std::string_view content, const std::string& path);

struct Verdict {
    bool verified = false;
    std::string why;           // what does not agree, when not verified
    std::string identity;      // C4, the module that signed
    std::string saleCounter;   // C5
};

// Checks one sale against the certificate (DER). Throws UsageError when it cannot be checked:
// the certificate is not the emulator's, a C2 record is not the emulator's version, or the
// sale has neither REQ and RES nor QR.
Verdict VerifySale(const std::vector<Record>& records, const Bytes& certificate);

}  // namespace velmora_cli
