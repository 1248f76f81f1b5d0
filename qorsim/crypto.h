// The module's signing key (ECDSA P-256), its self-signed X.509 certificate and random
// bytes, from the platform's cryptography: OpenSSL's libcrypto (crypto_openssl.cpp) or
// Windows CNG and crypt32 (crypto_cng.cpp).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bytes.h"

namespace qorsim {

// The key as the cryptography library holds it; each implementation defines it.
struct PrivateKey;
struct PrivateKeyDeleter {
    void operator()(PrivateKey* key) const noexcept;
};
using SigningKey = std::unique_ptr<PrivateKey, PrivateKeyDeleter>;

struct ModuleCredentials {
    SigningKey key;
    Bytes certificate;  // DER
};

// The key's file in the state folder: "key.pem" (PKCS #8, PEM) with OpenSSL, "key.blob"
// (CNG's ECC private key blob) on Windows.
extern const char* const kPrivateKeyFile;

std::optional<Bytes> RandomBytes(std::size_t count);

// A new key pair and a certificate for it whose subject names the module.
std::optional<ModuleCredentials> CreateCredentials(const std::string& subjectName, const Bytes& serial);

// The content of the key's file, and the key read back from it (null when it is not a P-256 key).
std::optional<std::string> SavePrivateKey(const PrivateKey& key);
SigningKey LoadPrivateKey(const std::string& content);
// Whether the certificate holds the public half of this key.
bool CertificateMatchesKey(const Bytes& certificate, const PrivateKey& key);

// ECDSA over SHA-256 of the message: r and s, 32 bytes each, big-endian.
std::optional<Bytes> SignMessage(const PrivateKey& key, ByteView message);

// SHA-256 of the message: 32 bytes.
std::optional<Bytes> Sha256(ByteView message);

}  // namespace qorsim
