// velmora verify's cryptography with Windows CNG and crypt32, as the emulator signs there:
// the key out of the certificate (CryptImportPublicKeyInfoEx2), BCryptVerifySignature.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
// clang-format on

#include <cstring>
#include <memory>

#include "signature_check.h"

namespace velmora_cli {
namespace {

struct CertificateFree {
    void operator()(const CERT_CONTEXT* context) const { CertFreeCertificateContext(context); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

struct KeyFree {
    void operator()(void* key) const { BCryptDestroyKey(key); }
};
using PublicKey = std::unique_ptr<void, KeyFree>;

Certificate ParseCertificate(const Bytes& der) {
    if (der.empty() || der.size() > 1 << 20) return nullptr;
    return Certificate(
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
}

// The certificate's key, when it is an ECDSA P-256 key.
PublicKey P256Key(const Certificate& certificate) {
    BCRYPT_KEY_HANDLE key = nullptr;
    if (!CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, &certificate->pCertInfo->SubjectPublicKeyInfo, 0, nullptr,
                                     &key)) {
        return nullptr;
    }
    PublicKey owned(key);
    Bytes blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    ULONG exported = 0;
    if (BCryptExportKey(key, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob.data(), static_cast<ULONG>(blob.size()), &exported,
                        0) != 0 ||
        exported != blob.size()) {
        return nullptr;
    }
    BCRYPT_ECCKEY_BLOB header{};
    std::memcpy(&header, blob.data(), sizeof header);
    return header.dwMagic == BCRYPT_ECDSA_PUBLIC_P256_MAGIC ? std::move(owned) : nullptr;
}

std::string NameEntry(const Certificate& certificate, const char* oid) {
    char text[256] = {};
    const DWORD length = CertGetNameStringA(certificate.get(), CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(oid), text,
                                            sizeof text);
    return length > 1 ? std::string(text, length - 1) : "";
}

Bytes Digest(LPCWSTR algorithmName, const Bytes& message) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, algorithmName, nullptr, 0) < 0) return {};
    DWORD length = 0;
    ULONG got = 0;
    Bytes digest;
    if (BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0) >=
        0) {
        digest.resize(length);
        BCRYPT_HASH_HANDLE hash = nullptr;
        bool done = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
        done = done &&
               BCryptHashData(hash, const_cast<PUCHAR>(message.data()), static_cast<ULONG>(message.size()), 0) >= 0 &&
               BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
        if (hash != nullptr) BCryptDestroyHash(hash);
        if (!done) digest.clear();
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return digest;
}

}  // namespace

std::optional<CertificateSubject> ReadEcdsaCertificate(const Bytes& der, std::string& why) {
    const Certificate certificate = ParseCertificate(der);
    if (!certificate) {
        why = "it is not an X.509 certificate (DER)";
        return std::nullopt;
    }
    if (!P256Key(certificate)) {
        why = "its key is not an ECDSA P-256 key";
        return std::nullopt;
    }
    return CertificateSubject{NameEntry(certificate, szOID_ORGANIZATION_NAME), NameEntry(certificate, szOID_COMMON_NAME)};
}

bool VerifiesEcdsaSha256(const Bytes& der, const Bytes& message, const Bytes& signature) {
    if (signature.size() != 64) return false;
    const Certificate certificate = ParseCertificate(der);
    if (!certificate) return false;
    const PublicKey key = P256Key(certificate);
    Bytes digest = Digest(BCRYPT_SHA256_ALGORITHM, message);
    if (!key || digest.empty()) return false;
    return BCryptVerifySignature(key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                 const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0) == 0;
}

Bytes Sha1(const Bytes& bytes) { return Digest(BCRYPT_SHA1_ALGORITHM, bytes); }

}  // namespace velmora_cli
