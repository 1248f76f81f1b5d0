// The cryptography of velmora verify: the module's certificate read, its ECDSA P-256
// signature checked over SHA-256, the item list's SHA-1. signature_check_openssl.cpp (Linux,
// OpenSSL's libcrypto) and signature_check_cng.cpp (Windows, CNG and crypt32) implement it.
#pragma once

#include <optional>
#include <string>

#include "base64.h"

namespace velmora_cli {

struct CertificateSubject {
    std::string organisation;  // O
    std::string commonName;    // CN
};

// The subject of an X.509 certificate (DER, the whole of der) with an ECDSA P-256 key; none,
// with why set, otherwise.
std::optional<CertificateSubject> ReadEcdsaCertificate(const Bytes& der, std::string& why);

// Whether signature (r and s, 32 bytes each) is the certificate's key's signature of
// message's SHA-256.
bool VerifiesEcdsaSha256(const Bytes& der, const Bytes& message, const Bytes& signature);

Bytes Sha1(const Bytes& bytes);

}  // namespace velmora_cli
