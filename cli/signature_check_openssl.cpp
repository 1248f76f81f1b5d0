// velmora verify's cryptography with OpenSSL's libcrypto.
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>

#include "signature_check.h"

namespace velmora_cli {
namespace {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

Certificate ParseCertificate(const Bytes& der) {
    if (der.empty() || der.size() > 1 << 20) return nullptr;
    const unsigned char* cursor = der.data();
    Certificate certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    // Nothing may follow the certificate.
    if (certificate && cursor != der.data() + der.size()) return nullptr;
    return certificate;
}

bool IsP256(EVP_PKEY* key) {
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
    char group[64] = {};
    size_t length = 0;
    return EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1 && std::string(group, length) == "prime256v1";
}

std::string NameEntry(X509_NAME* name, int nid) {
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return "";
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<size_t>(ASN1_STRING_length(value)));
}

}  // namespace

std::optional<CertificateSubject> ReadEcdsaCertificate(const Bytes& der, std::string& why) {
    const Certificate certificate = ParseCertificate(der);
    if (!certificate) {
        why = "it is not an X.509 certificate (DER)";
        return std::nullopt;
    }
    if (!IsP256(X509_get0_pubkey(certificate.get()))) {
        why = "its key is not an ECDSA P-256 key";
        return std::nullopt;
    }
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    return CertificateSubject{NameEntry(subject, NID_organizationName), NameEntry(subject, NID_commonName)};
}

bool VerifiesEcdsaSha256(const Bytes& der, const Bytes& message, const Bytes& signature) {
    if (signature.size() != 64) return false;
    const Certificate certificate = ParseCertificate(der);
    EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate.get()) : nullptr;
    if (!IsP256(key)) return false;
    // r and s into the DER form EVP_DigestVerify takes.
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> pair(ECDSA_SIG_new(), ECDSA_SIG_free);
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    if (!pair || r == nullptr || s == nullptr || ECDSA_SIG_set0(pair.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* encoded = nullptr;
    const int encodedLength = i2d_ECDSA_SIG(pair.get(), &encoded);
    if (encodedLength <= 0) return false;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> encodedOwner(
        encoded, [](unsigned char* bytes) { OPENSSL_free(bytes); });
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(), encoded, static_cast<size_t>(encodedLength), message.data(),
                            message.size()) == 1;
}

Bytes Sha1(const Bytes& bytes) {
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1) return {};
    digest.resize(length);
    return digest;
}

}  // namespace velmora_cli
