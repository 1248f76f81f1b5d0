// The module's key and certificate with Windows CNG (bcrypt) and crypt32's encoders. The
// certificate is encoded by crypt32 and signed with BCryptSignHash: CertCreateSelfSignCertificate
// takes only NCrypt or CryptoAPI keys, and wine's NCrypt cannot import an ECC key.
#include "crypto.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
// clang-format on

#include <algorithm>
#include <cstring>

namespace qorsim {
namespace {

constexpr ULONG kCoordinateSize = 32;  // P-256
// The named curve of the public key: the DER of the OID prime256v1 (1.2.840.10045.3.1.7).
constexpr BYTE kP256Parameters[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

// An NTSTATUS is a success or informational code when it is not negative.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// Owns one CNG algorithm provider and closes it when destroyed. If the provider fails to open, the
// handle stays null, and every user checks for that.
class Algorithm {
public:
    explicit Algorithm(const wchar_t* name) {
        if (!Succeeded(BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0))) handle_ = nullptr;
    }
    ~Algorithm() {
        if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const noexcept { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// The output size is asked of the provider, so this one function makes both the SHA-1 and the
// SHA-256 digests. The hash object is destroyed whether hashing succeeds or fails.
std::optional<Bytes> Digest(const Algorithm& algorithm, ByteView message) {
    if (algorithm.get() == nullptr) return std::nullopt;
    ULONG length = 0;
    ULONG written = 0;
    if (!Succeeded(BCryptGetProperty(algorithm.get(), BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length),
                                     sizeof length, &written, 0))) {
        return std::nullopt;
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!Succeeded(BCryptCreateHash(algorithm.get(), &hash, nullptr, 0, nullptr, 0, 0))) return std::nullopt;
    Bytes digest(length);
    const bool done =
        Succeeded(BCryptHashData(hash, const_cast<PUCHAR>(message.data()), static_cast<ULONG>(message.size()), 0)) &&
        Succeeded(BCryptFinishHash(hash, digest.data(), length, 0));
    BCryptDestroyHash(hash);
    if (!done) return std::nullopt;
    return digest;
}

std::optional<Bytes> ExportKey(BCRYPT_KEY_HANDLE key, const wchar_t* blobType) {
    ULONG size = 0;
    // The first call only reports the blob's size, and the second fills a buffer of that size.
    if (!Succeeded(BCryptExportKey(key, nullptr, blobType, nullptr, 0, &size, 0))) return std::nullopt;
    Bytes blob(size);
    if (!Succeeded(BCryptExportKey(key, nullptr, blobType, blob.data(), size, &size, 0))) return std::nullopt;
    blob.resize(size);
    return blob;
}

// The public point as X.509 carries it: 04, X, Y.
std::optional<Bytes> PublicPoint(BCRYPT_KEY_HANDLE key) {
    auto blob = ExportKey(key, BCRYPT_ECCPUBLIC_BLOB);
    // A public blob is the header followed by X and Y. Example: 8-byte header + 2 × 32 = 72 bytes,
    // which yields a 65-byte point.
    if (!blob || blob->size() != sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinateSize) return std::nullopt;
    Bytes point{0x04};
    point.insert(point.end(), blob->begin() + sizeof(BCRYPT_ECCKEY_BLOB), blob->end());
    return point;
}

struct LocalFreeDeleter {
    // With CRYPT_ENCODE_ALLOC_FLAG and no encode parameters, crypt32 allocates the output with
    // LocalAlloc, so LocalFree releases it.
    void operator()(void* memory) const noexcept { LocalFree(memory); }
};

// crypt32's DER encoding of a structure.
std::optional<Bytes> Encode(LPCSTR structType, const void* structure) {
    BYTE* encoded = nullptr;
    DWORD size = 0;
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, structType, structure, CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded,
                             &size)) {
        return std::nullopt;
    }
    // The encoding is freed once it has been copied into the returned bytes.
    std::unique_ptr<BYTE, LocalFreeDeleter> owner(encoded);
    return Bytes(encoded, encoded + size);
}

// The blob points into the vector without copying it, so the vector must outlive every use of the
// blob.
CRYPT_DATA_BLOB Blob(Bytes& bytes) { return {static_cast<DWORD>(bytes.size()), bytes.data()}; }

// ECDSA-Sig-Value, SEQUENCE { r INTEGER, s INTEGER }, from r||s.
std::optional<Bytes> SignatureValue(const Bytes& rs) {
    // Each 32-byte half is reversed to little-endian, because crypt32 reads multi-byte integers
    // that way. As an unsigned integer, it gains a leading zero byte in DER when its high bit is
    // set.
    Bytes littleEndian[2] = {Bytes(rs.begin(), rs.begin() + kCoordinateSize), Bytes(rs.begin() + kCoordinateSize, rs.end())};
    std::optional<Bytes> integers[2];
    for (int i = 0; i < 2; ++i) {
        std::reverse(littleEndian[i].begin(), littleEndian[i].end());
        const CRYPT_UINT_BLOB value = Blob(littleEndian[i]);
        integers[i] = Encode(X509_MULTI_BYTE_UINT, &value);
        if (!integers[i]) return std::nullopt;
    }
    CRYPT_DER_BLOB items[2] = {Blob(*integers[0]), Blob(*integers[1])};
    const CRYPT_SEQUENCE_OF_ANY sequence{2, items};
    return Encode(X509_SEQUENCE_OF_ANY, &sequence);
}

std::optional<Bytes> SubjectName(const std::string& commonName) {
    // Each byte of commonName becomes one wide character.
    const std::wstring text = L"O=Velmora qorsim, CN=" + std::wstring(commonName.begin(), commonName.end());
    DWORD size = 0;
    // The first call measures the encoded name, and the second writes it.
    if (!CertStrToNameW(X509_ASN_ENCODING, text.c_str(), CERT_X500_NAME_STR, nullptr, nullptr, &size, nullptr)) {
        return std::nullopt;
    }
    Bytes name(size);
    if (!CertStrToNameW(X509_ASN_ENCODING, text.c_str(), CERT_X500_NAME_STR, nullptr, name.data(), &size, nullptr)) {
        return std::nullopt;
    }
    name.resize(size);
    return name;
}

FILETIME YearsFromNow(WORD years) {
    SYSTEMTIME time;
    GetSystemTime(&time);
    time.wYear = static_cast<WORD>(time.wYear + years);
    // February 29 becomes 28 because the target year may not have that day, and
    // SystemTimeToFileTime would then fail.
    if (time.wMonth == 2 && time.wDay == 29) time.wDay = 28;
    FILETIME fileTime{};
    SystemTimeToFileTime(&time, &fileTime);
    return fileTime;
}

}  // namespace

struct PrivateKey {
    PrivateKey() : algorithm(BCRYPT_ECDSA_P256_ALGORITHM), sha256(BCRYPT_SHA256_ALGORITHM) {}
    // The key handle is destroyed in the body, which runs before the members, so the provider it
    // was made with is still open.
    ~PrivateKey() {
        if (handle != nullptr) BCryptDestroyKey(handle);
    }
    PrivateKey(const PrivateKey&) = delete;
    PrivateKey& operator=(const PrivateKey&) = delete;

    Algorithm algorithm;  // outlives the key made with it
    // Opened once for every signature the key makes: opening a provider is slow on Windows.
    Algorithm sha256;
    BCRYPT_KEY_HANDLE handle = nullptr;
};

void PrivateKeyDeleter::operator()(PrivateKey* key) const noexcept { delete key; }

const char* const kPrivateKeyFile = "key.blob";

std::optional<Bytes> RandomBytes(std::size_t count) {
    Bytes bytes(count);
    // A null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG uses the system's default
    // generator.
    if (!Succeeded(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<ModuleCredentials> CreateCredentials(const std::string& subjectName, const Bytes& serial) {
    ModuleCredentials credentials;
    credentials.key.reset(new PrivateKey);
    PrivateKey& key = *credentials.key;
    // BCryptFinalizeKeyPair must complete the generated pair before it can be exported or used to
    // sign.
    if (key.algorithm.get() == nullptr ||
        !Succeeded(BCryptGenerateKeyPair(key.algorithm.get(), &key.handle, 256, 0)) ||
        !Succeeded(BCryptFinalizeKeyPair(key.handle, 0))) {
        return std::nullopt;
    }
    auto point = PublicPoint(key.handle);
    auto name = SubjectName(subjectName);
    if (!point || !name) return std::nullopt;

    // The key identifier is the SHA-1 of the public point, as the OpenSSL build makes it.
    auto keyId = Digest(Algorithm(BCRYPT_SHA1_ALGORITHM), *point);
    if (!keyId) return std::nullopt;
    // Zero-initialised, the constraint says not a certificate authority, with no path length.
    CERT_BASIC_CONSTRAINTS2_INFO notACertificateAuthority{};
    BYTE usageBits = CERT_DIGITAL_SIGNATURE_KEY_USAGE | CERT_NON_REPUDIATION_KEY_USAGE;
    // Byte 0xC0 carries the digital-signature (0x80) and non-repudiation (0x40) bits. The six
    // unused low bits leave two bits encoded.
    const CRYPT_BIT_BLOB usage{1, &usageBits, 6};
    const CRYPT_DATA_BLOB keyIdBlob = Blob(*keyId);
    CERT_AUTHORITY_KEY_ID2_INFO authorityKeyId{};
    authorityKeyId.KeyId = keyIdBlob;
    auto basicConstraints = Encode(X509_BASIC_CONSTRAINTS2, &notACertificateAuthority);
    auto keyUsage = Encode(X509_KEY_USAGE, &usage);
    auto subjectKeyId = Encode(X509_OCTET_STRING, &keyIdBlob);
    auto authorityKeyIdDer = Encode(X509_AUTHORITY_KEY_ID2, &authorityKeyId);
    if (!basicConstraints || !keyUsage || !subjectKeyId || !authorityKeyIdDer) return std::nullopt;
    CERT_EXTENSION extensions[] = {
        {const_cast<LPSTR>(szOID_BASIC_CONSTRAINTS2), TRUE, Blob(*basicConstraints)},
        {const_cast<LPSTR>(szOID_KEY_USAGE), TRUE, Blob(*keyUsage)},
        {const_cast<LPSTR>(szOID_SUBJECT_KEY_IDENTIFIER), FALSE, Blob(*subjectKeyId)},
        {const_cast<LPSTR>(szOID_AUTHORITY_KEY_IDENTIFIER2), FALSE, Blob(*authorityKeyIdDer)},
    };

    CRYPT_ALGORITHM_IDENTIFIER signatureAlgorithm{};  // ecdsa-with-SHA256 has no parameters
    signatureAlgorithm.pszObjId = const_cast<LPSTR>(szOID_ECDSA_SHA256);
    Bytes serialNumber(serial.rbegin(), serial.rend());  // crypt32 takes integers little-endian
    CERT_INFO info{};
    info.dwVersion = CERT_V3;
    info.SerialNumber = Blob(serialNumber);
    info.SignatureAlgorithm = signatureAlgorithm;
    info.Issuer = Blob(*name);
    info.Subject = Blob(*name);
    // The certificate is valid from the moment of creation for twenty years.
    info.NotBefore = YearsFromNow(0);
    info.NotAfter = YearsFromNow(20);
    info.SubjectPublicKeyInfo.Algorithm.pszObjId = const_cast<LPSTR>(szOID_ECC_PUBLIC_KEY);
    info.SubjectPublicKeyInfo.Algorithm.Parameters = {sizeof kP256Parameters, const_cast<BYTE*>(kP256Parameters)};
    info.SubjectPublicKeyInfo.PublicKey = {static_cast<DWORD>(point->size()), point->data(), 0};
    info.cExtension = static_cast<DWORD>(std::size(extensions));
    info.rgExtension = extensions;
    // The to-be-signed part is encoded on its own, because the signature is made over exactly
    // those bytes.
    auto toBeSigned = Encode(X509_CERT_TO_BE_SIGNED, &info);
    if (!toBeSigned) return std::nullopt;

    // The new key signs its own certificate, and the issuer equals the subject.
    auto rs = SignMessage(key, *toBeSigned);
    if (!rs) return std::nullopt;
    auto signatureValue = SignatureValue(*rs);
    if (!signatureValue) return std::nullopt;
    // crypt32 writes a certificate's signature bytes in reverse order (CryptoAPI's signatures
    // are little-endian), so the DER goes in reversed.
    std::reverse(signatureValue->begin(), signatureValue->end());
    CERT_SIGNED_CONTENT_INFO certificate{};
    certificate.ToBeSigned = Blob(*toBeSigned);
    certificate.SignatureAlgorithm = signatureAlgorithm;
    certificate.Signature = {static_cast<DWORD>(signatureValue->size()), signatureValue->data(), 0};
    auto der = Encode(X509_CERT, &certificate);
    if (!der) return std::nullopt;
    credentials.certificate = std::move(*der);
    return credentials;
}

std::optional<std::string> SavePrivateKey(const PrivateKey& key) {
    // The key file is CNG's raw private blob: the header, then X, Y and the private scalar.
    auto blob = ExportKey(key.handle, BCRYPT_ECCPRIVATE_BLOB);
    if (!blob) return std::nullopt;
    return std::string(blob->begin(), blob->end());
}

SigningKey LoadPrivateKey(const std::string& content) {
    BCRYPT_ECCKEY_BLOB header{};
    // A P-256 private blob is 8 + 3 × 32 = 104 bytes. Anything else, a different magic or a
    // different key length is rejected before import.
    if (content.size() != sizeof header + 3 * kCoordinateSize) return nullptr;
    std::memcpy(&header, content.data(), sizeof header);
    if (header.dwMagic != BCRYPT_ECDSA_PRIVATE_P256_MAGIC || header.cbKey != kCoordinateSize) return nullptr;
    SigningKey key(new PrivateKey);
    // BCryptImportKeyPair takes a non-const buffer, so the content is copied.
    Bytes blob(content.begin(), content.end());
    if (key->algorithm.get() == nullptr ||
        !Succeeded(BCryptImportKeyPair(key->algorithm.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, &key->handle,
                                       blob.data(), static_cast<ULONG>(blob.size()), 0))) {
        return nullptr;
    }
    return key;
}

bool CertificateMatchesKey(const Bytes& certificate, const PrivateKey& key) {
    PCCERT_CONTEXT context =
        CertCreateCertificateContext(X509_ASN_ENCODING, certificate.data(), static_cast<DWORD>(certificate.size()));
    if (context == nullptr) return false;
    const CERT_PUBLIC_KEY_INFO& info = context->pCertInfo->SubjectPublicKeyInfo;
    const auto point = PublicPoint(key.handle);
    // The certificate must carry an EC public key whose 65-byte point equals the point exported
    // from this key.
    const bool matches = point && std::strcmp(info.Algorithm.pszObjId, szOID_ECC_PUBLIC_KEY) == 0 &&
                         info.PublicKey.cbData == point->size() &&
                         std::equal(point->begin(), point->end(), info.PublicKey.pbData);
    CertFreeCertificateContext(context);
    return matches;
}

std::optional<Bytes> SignMessage(const PrivateKey& key, ByteView message) {
    auto digest = Digest(key.sha256, message);
    if (!digest) return std::nullopt;
    // CNG's ECDSA signature is already r||s, each as long as the curve's coordinates.
    Bytes signature(2 * kCoordinateSize);
    ULONG length = 0;
    // No padding info is passed, as ECDSA takes none. The length check rejects a signature other
    // than the 64 bytes of r and s.
    if (!Succeeded(BCryptSignHash(key.handle, nullptr, digest->data(), static_cast<ULONG>(digest->size()),
                                  signature.data(), static_cast<ULONG>(signature.size()), &length, 0)) ||
        length != signature.size()) {
        return std::nullopt;
    }
    return signature;
}

std::optional<Bytes> Sha256(ByteView message) {
    // Opened once: opening a provider is slow on Windows, and every sale stores the state.
    static const Algorithm sha256(BCRYPT_SHA256_ALGORITHM);
    return Digest(sha256, message);
}

}  // namespace qorsim
