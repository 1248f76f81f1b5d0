/*
 * Wraps OpenSSL for the emulated module. It generates a P-256 key with a self-signed X.509
 * certificate, writes and reloads that key as unencrypted PEM text, checks a certificate against a
 * key, signs with ECDSA over SHA-256 and hashes with SHA-256. Every OpenSSL object is held by a
 * unique_ptr whose deleter calls the matching free function, so each early return frees whatever
 * was built so far. The EVP_PKEY inside PrivateKey is only used by the functions here.
 */
#include "crypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qorsim {
namespace {

// Calls the OpenSSL free function given as the template argument, so that unique_ptr releases each
// object type with its own routine.
template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* object) const noexcept { Free(object); }
};
template <typename T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter<T, Free>>;

using X509Ptr = OpenSslPtr<X509, X509_free>;
using BioPtr = OpenSslPtr<BIO, BIO_free_all>;
using BignumPtr = OpenSslPtr<BIGNUM, BN_free>;
using EcdsaSigPtr = OpenSslPtr<ECDSA_SIG, ECDSA_SIG_free>;
using DigestContextPtr = OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using ExtensionPtr = OpenSslPtr<X509_EXTENSION, X509_EXTENSION_free>;

// Subject and issuer are both the certificate itself because it is self-signed, so values that
// depend on the issuer, such as the authority key identifier, are taken from it. X509_add_ext
// stores a copy, so the temporary extension is freed either way; false when the text does not
// parse or the add fails.
bool AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// Version value 2 encodes an X.509 v3 certificate, which is needed for extensions. Issuer and
// subject names are identical and the certificate is signed with its own key; nullptr on any
// failing step.
X509Ptr BuildCertificate(EVP_PKEY* key, const std::string& subjectName, const Bytes& serial) {
    X509Ptr certificate(X509_new());
    if (!certificate || X509_set_version(certificate.get(), 2) != 1) return nullptr;
    // The serial bytes are read as a big-endian unsigned number, so {0x01, 0x00} becomes 256.
    BignumPtr serialNumber(BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr));
    if (!serialNumber ||
        BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(certificate.get())) == nullptr) {
        return nullptr;
    }
    // 20 × 365 + 5 = 7305 days, one extra day for each leap year that twenty years can span.
    constexpr long kTwentyYearsInDays = 20L * 365 + 5;
    if (X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) == nullptr ||
        X509_time_adj_ex(X509_getm_notAfter(certificate.get()), static_cast<int>(kTwentyYearsInDays), 0,
                         nullptr) == nullptr) {
        return nullptr;
    }
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const auto* organisation = reinterpret_cast<const unsigned char*>("Velmora qorsim");
    const auto* commonName = reinterpret_cast<const unsigned char*>(subjectName.c_str());
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, organisation, -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, commonName, -1, -1, 0) != 1 ||
        X509_set_issuer_name(certificate.get(), name) != 1 ||
        X509_set_pubkey(certificate.get(), key) != 1) {
        return nullptr;
    }
    // The subject key identifier is added before the authority key identifier so that keyid:always
    // finds an identifier on the issuer, which is this same certificate.
    if (!AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,nonRepudiation") ||
        !AddExtension(certificate.get(), NID_subject_key_identifier, "hash") ||
        !AddExtension(certificate.get(), NID_authority_key_identifier, "keyid:always")) {
        return nullptr;
    }
    // X509_sign returns the signature size, which is 0 on failure.
    if (X509_sign(certificate.get(), key, EVP_sha256()) == 0) return nullptr;
    return certificate;
}

}  // namespace

struct PrivateKey {
    OpenSslPtr<EVP_PKEY, EVP_PKEY_free> pkey;
};

void PrivateKeyDeleter::operator()(PrivateKey* key) const noexcept { delete key; }

const char* const kPrivateKeyFile = "key.pem";

std::optional<Bytes> RandomBytes(std::size_t count) {
    Bytes bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) return std::nullopt;
    return bytes;
}

std::optional<ModuleCredentials> CreateCredentials(const std::string& subjectName, const Bytes& serial) {
    ModuleCredentials credentials;
    // The wrapper exists before the key is generated, so an early return frees both together.
    credentials.key.reset(new PrivateKey{});
    credentials.key->pkey.reset(EVP_EC_gen("P-256"));
    if (!credentials.key->pkey) return std::nullopt;
    X509Ptr certificate = BuildCertificate(credentials.key->pkey.get(), subjectName, serial);
    if (!certificate) return std::nullopt;
    // Two-pass DER encoding: the first call only measures. The second call writes and advances
    // out, and must produce exactly the measured length.
    const int length = i2d_X509(certificate.get(), nullptr);
    if (length <= 0) return std::nullopt;
    credentials.certificate.resize(static_cast<std::size_t>(length));
    unsigned char* out = credentials.certificate.data();
    if (i2d_X509(certificate.get(), &out) != length) return std::nullopt;
    return credentials;
}

std::optional<std::string> SavePrivateKey(const PrivateKey& key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase, so the PEM holds the key in the clear.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return std::nullopt;
    }
    char* data = nullptr;
    // data points into the BIO's own buffer, which dies with bio, so it is copied into the
    // returned string first.
    const long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0) return std::nullopt;
    return std::string(data, static_cast<std::size_t>(length));
}

SigningKey LoadPrivateKey(const std::string& content) {
    // A read-only view over content, with no copy. content must outlive bio, which holds within
    // this function.
    BioPtr bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    if (!bio) return nullptr;
    SigningKey key(new PrivateKey{});
    key->pkey.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // Keys that are not elliptic-curve are refused even when the PEM parses.
    if (!key->pkey || EVP_PKEY_get_base_id(key->pkey.get()) != EVP_PKEY_EC) return nullptr;
    return key;
}

bool CertificateMatchesKey(const Bytes& certificate, const PrivateKey& key) {
    const unsigned char* in = certificate.data();
    // d2i advances in past the parsed bytes. Requiring it to reach the end rejects any trailing
    // data after the certificate.
    X509Ptr parsed(d2i_X509(nullptr, &in, static_cast<long>(certificate.size())));
    if (!parsed || in != certificate.data() + certificate.size()) return false;
    return X509_check_private_key(parsed.get(), key.pkey.get()) == 1;
}

std::optional<Bytes> SignMessage(const PrivateKey& key, ByteView message) {
    DigestContextPtr context(EVP_MD_CTX_new());
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.pkey.get()) != 1) {
        return std::nullopt;
    }
    std::size_t length = 0;
    // The first pass gives an upper bound for the DER signature. The second pass sets length to
    // the real size, which may be smaller, and only that many bytes are decoded.
    if (EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1) {
        return std::nullopt;
    }
    Bytes der(length);
    if (EVP_DigestSign(context.get(), der.data(), &length, message.data(), message.size()) != 1) {
        return std::nullopt;
    }
    const unsigned char* in = der.data();
    EcdsaSigPtr signature(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(length)));
    if (!signature) return std::nullopt;
    // Converts the DER signature to a fixed 64 bytes, r then s, each left-padded with zeros to 32
    // bytes. An r of 31 bytes gets one leading zero, and a value over 32 bytes fails.
    Bytes raw(64);
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw.data(), 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw.data() + 32, 32) != 32) {
        return std::nullopt;
    }
    return raw;
}

std::optional<Bytes> Sha256(ByteView message) {
    // The buffer is sized for any digest, then shrunk to the 32 bytes that SHA-256 writes.
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    if (EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    digest.resize(length);
    return digest;
}

}  // namespace qorsim
