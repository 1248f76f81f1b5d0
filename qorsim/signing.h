// The module's signing key (ECDSA P-256) and its self-signed X.509 certificate.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bytes.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace qorsim {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const noexcept;
};
using SigningKey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

struct ModuleCredentials {
    SigningKey key;
    Bytes certificate;  // DER
};

std::optional<Bytes> RandomBytes(std::size_t count);

// A new key pair and a certificate for it whose subject names the module.
std::optional<ModuleCredentials> CreateCredentials(const std::string& subjectName, const Bytes& serial);

std::optional<std::string> PrivateKeyToPem(const EVP_PKEY& key);
SigningKey PrivateKeyFromPem(const std::string& pem);
// Whether the certificate holds the public half of this key.
bool CertificateMatchesKey(const Bytes& certificate, const EVP_PKEY& key);

// ECDSA over SHA-256 of the message: r and s, 32 bytes each, big-endian.
std::optional<Bytes> SignMessage(const EVP_PKEY& key, ByteView message);

}  // namespace qorsim
