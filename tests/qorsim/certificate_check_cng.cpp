// Checks of what the emulator signs, with Windows CNG and crypt32: the public key comes out of
// the certificate's DER, the signature is checked by BCryptVerifySignature.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
// clang-format on

#include <cstring>
#include <memory>

#include "qorsim/qorsim_support.h"

namespace qorsim_test {
namespace {

// Deleter for Certificate. unique_ptr calls it only for a non-null pointer, so a failed parse
// frees nothing.
struct CertificateFree {
    void operator()(const CERT_CONTEXT* context) const { CertFreeCertificateContext(context); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// BCRYPT_KEY_HANDLE is a void*, which is why PublicKey is a unique_ptr<void> released through
// BCryptDestroyKey.
struct KeyFree {
    void operator()(void* key) const { BCryptDestroyKey(key); }
};
using PublicKey = std::unique_ptr<void, KeyFree>;

// Decodes DER as an X.509 certificate. When decoding fails, the Certificate is empty, and every
// caller tests for that before going on.
Certificate ParseCertificate(const Bytes& certificate) {
    return Certificate(
        CertCreateCertificateContext(X509_ASN_ENCODING, certificate.data(), static_cast<DWORD>(certificate.size())));
}

// Precondition: certificate is non-null, because pCertInfo is read through it. Turns the
// certificate's SubjectPublicKeyInfo into a CNG key handle, or returns an empty PublicKey when the
// import fails.
PublicKey ImportPublicKey(const Certificate& certificate) {
    BCRYPT_KEY_HANDLE key = nullptr;
    if (!CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, &certificate->pCertInfo->SubjectPublicKeyInfo, 0, nullptr,
                                     &key)) {
        return nullptr;
    }
    return PublicKey(key);
}

// Returns the SHA-256 digest of message, or an empty vector if any CNG step fails (a negative
// NTSTATUS). The done chain stops at the first failure. The hash object is destroyed only if it
// was created, and the provider is closed on every path once it is open.
Bytes Sha256(const Bytes& message) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return {};
    // Sized to the SHA-256 length, which is what BCryptFinishHash expects its output buffer to be.
    Bytes digest(32);
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool done = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
    // The const_cast only fits BCryptHashData's non-const PUCHAR parameter; the message is read,
    // not written.
    done = done && BCryptHashData(hash, const_cast<PUCHAR>(message.data()), static_cast<ULONG>(message.size()), 0) >= 0 &&
           BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
    if (hash != nullptr) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return done ? digest : Bytes{};
}

}  // namespace

// The signature must be raw r then s, 32 bytes each, the form CNG verifies for ECDSA P-256, so any
// other size is refused before parsing. The message is hashed here and the digest is checked with
// no padding info.
bool VerifiesWithCertificate(const Bytes& certificate, const Bytes& message, const Bytes& signature) {
    if (signature.size() != 64) return false;
    const Certificate parsed = ParseCertificate(certificate);
    if (!parsed) return false;
    const PublicKey key = ImportPublicKey(parsed);
    // The digest is computed even when the import failed; both outcomes are then checked together
    // on the next line.
    Bytes digest = Sha256(message);
    if (!key || digest.empty()) return false;
    // Zero is STATUS_SUCCESS. A signature that does not match gives a non-zero status, which
    // counts as false.
    return BCryptVerifySignature(key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                 const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0) == 0;
}

// Three checks must all pass: the key algorithm is the EC public key OID; its parameters decode to
// the P-256 curve OID; and the key CNG imports exports with the ECDSA P-256 magic.
bool CertificateIsP256(const Bytes& certificate) {
    const Certificate parsed = ParseCertificate(certificate);
    if (!parsed) return false;
    const CRYPT_ALGORITHM_IDENTIFIER& algorithm = parsed->pCertInfo->SubjectPublicKeyInfo.Algorithm;
    if (std::strcmp(algorithm.pszObjId, szOID_ECC_PUBLIC_KEY) != 0) return false;
    LPSTR* curve = nullptr;
    DWORD size = 0;
    // The parameters hold a DER-encoded OID. With CRYPT_DECODE_ALLOC_FLAG, crypt32 allocates the
    // result as a pointer to LPSTR (hence *curve), and it must be released with LocalFree.
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_OBJECT_IDENTIFIER, algorithm.Parameters.pbData,
                             algorithm.Parameters.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &curve, &size)) {
        return false;
    }
    const bool p256 = std::strcmp(*curve, szOID_ECC_CURVE_P256) == 0;
    // Freed before any of the later early returns, so none of them leaks it.
    LocalFree(curve);
    // The key CNG makes of it is a P-256 ECDSA key as well.
    const PublicKey key = ImportPublicKey(parsed);
    if (!p256 || !key) return false;
    // A P-256 public blob is the BCRYPT_ECCKEY_BLOB header followed by X and Y of 32 bytes each,
    // so 64 bytes. A key on a larger curve does not fit, and a smaller export fails the exact-size
    // test.
    Bytes blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    ULONG exported = 0;
    if (BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, blob.data(), static_cast<ULONG>(blob.size()),
                        &exported, 0) != 0 ||
        exported != blob.size()) {
        return false;
    }
    BCRYPT_ECCKEY_BLOB header{};
    // Copied out because the byte buffer need not be aligned for the struct.
    std::memcpy(&header, blob.data(), sizeof header);
    return header.dwMagic == BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
}

// Checks only that the certificate's signature verifies with its own public key, by passing the
// same context as both subject and issuer. Names and validity dates are not looked at.
bool CertificateIsSelfSigned(const Bytes& certificate) {
    const Certificate parsed = ParseCertificate(certificate);
    return parsed && CryptVerifyCertificateSignatureEx(
                         0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT, const_cast<CERT_CONTEXT*>(parsed.get()),
                         CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT, const_cast<CERT_CONTEXT*>(parsed.get()), 0, nullptr);
}

// Two-call pattern: the first call, with a null buffer, reports the needed size; the second call
// decodes and sets size to the bytes actually written. Either failure records a non-fatal test
// failure and returns empty.
Bytes Base64Bytes(const std::string& text) {
    DWORD size = 0;
    const DWORD length = static_cast<DWORD>(text.size());
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) {
        ADD_FAILURE() << "not Base64: " << text;
        return {};
    }
    Bytes bytes(size);
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, bytes.data(), &size, nullptr, nullptr)) {
        ADD_FAILURE() << "not Base64: " << text;
        return {};
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace qorsim_test
