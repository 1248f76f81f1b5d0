// Checks of what the emulator signs, with OpenSSL.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "qorsim/qorsim_support.h"

namespace qorsim_test {

namespace {

// These deleters let unique_ptr release each OpenSSL object through its matching free function.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct SigFree {
    void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};

// d2i_X509 advances the pointer it is given, so a local copy is passed. Malformed DER yields an
// empty pointer.
std::unique_ptr<X509, X509Free> ParseCertificate(const Bytes& certificate) {
    const unsigned char* in = certificate.data();
    return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &in, static_cast<long>(certificate.size())));
}

}  // namespace

// The signature arrives as raw r then s, 32 bytes each, but EVP verification takes a DER
// ECDSA-Sig-Value. So r and s become BIGNUMs, are set into an ECDSA_SIG and re-encoded to DER, and
// the check then runs over SHA-256 of the message.
bool VerifiesWithCertificate(const Bytes& certificate, const Bytes& message, const Bytes& signature) {
    if (signature.size() != 64) return false;
    auto parsed = ParseCertificate(certificate);
    if (!parsed) return false;
    // X509_get_pubkey returns a new reference, which PkeyFree releases.
    std::unique_ptr<EVP_PKEY, PkeyFree> key(X509_get_pubkey(parsed.get()));
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. On every failure path here
    // they are still owned locally and freed; BN_free does nothing on null.
    if (!key || !sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    // With der starting as null, i2d allocates the buffer, and that buffer is released with
    // OPENSSL_free below.
    const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLength <= 0) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    // Both calls must return exactly 1. A mismatch (0) and an error (negative) both count as not
    // verified.
    const bool verified =
        context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), der, static_cast<std::size_t>(derLength), message.data(),
                         message.size()) == 1;
    OPENSSL_free(der);
    return verified;
}

// Passes only for an EC key whose group name is prime256v1, OpenSSL's name for the P-256 curve.
bool CertificateIsP256(const Bytes& certificate) {
    auto parsed = ParseCertificate(certificate);
    if (!parsed) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(X509_get_pubkey(parsed.get()));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return false;
    // Zero-filled so the std::string built from it always ends inside the 64 bytes.
    char curve[64] = {};
    std::size_t length = 0;
    return EVP_PKEY_get_utf8_string_param(key.get(), "group", curve, sizeof curve, &length) == 1 &&
           std::string(curve) == "prime256v1";
}

bool CertificateIsSelfSigned(const Bytes& certificate) {
    auto parsed = ParseCertificate(certificate);
    if (!parsed) return false;
    // X509_get0_pubkey borrows the key from parsed, so it is not freed here. The certificate is
    // then verified against its own key.
    EVP_PKEY* key = X509_get0_pubkey(parsed.get());
    return key != nullptr && X509_verify(parsed.get(), key) == 1;
}

// EVP_DecodeBlock writes 3 bytes for every 4 input characters, so text.size() bytes is always room
// enough. It returns -1 on invalid input.
Bytes Base64Bytes(const std::string& text) {
    Bytes bytes(text.size());
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) {
        ADD_FAILURE() << "not Base64: " << text;
        return {};
    }
    bytes.resize(static_cast<std::size_t>(length));
    // EVP_DecodeBlock keeps the zero bytes that stand for the padding.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) bytes.pop_back();
    return bytes;
}

}  // namespace qorsim_test
