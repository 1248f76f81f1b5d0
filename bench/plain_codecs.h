// The baselines' text work, written the plain, fast way any implementation could write it:
// hex text both ways, grouped Base32, Base64 with OpenSSL, decimal counters, and SHA-1 with
// the algorithm fetched once and its context reused.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_bench {

using Bytes = std::vector<std::uint8_t>;

// Each upper-case hex digit's value; 0x80 for every other character.
inline constexpr std::uint8_t kNotUpperHex = 0x80;
inline constexpr std::array<std::uint8_t, 256> kUpperHexValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotUpperHex);
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 6; ++i) values['A' + i] = static_cast<std::uint8_t>(10 + i);
    return values;
}();

inline constexpr std::array<std::array<char, 2>, 256> kUpperHexPairs = [] {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t byte = 0; byte < 256; ++byte) pairs[byte] = {kDigits[byte >> 4], kDigits[byte & 15]};
    return pairs;
}();

// The driver's spaced hex ("0A 1B 2C", upper case), three characters a byte, into `bytes`
// (room for (text.size() + 1) / 3 bytes). The number of bytes, or -1 when the text is not
// in that form: every digit and space is checked, once at the end.
inline std::ptrdiff_t ReadSpacedHex(std::string_view text, std::uint8_t* bytes) {
    if (text.empty()) return 0;
    if (text.size() % 3 != 2) return -1;
    const auto* chars = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t count = (text.size() + 1) / 3;
    unsigned notPlain = 0;
    auto readPair = [&](std::size_t i) {
        const unsigned high = kUpperHexValues[chars[3 * i]];
        const unsigned low = kUpperHexValues[chars[3 * i + 1]];
        notPlain |= high | low;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    };
    for (std::size_t i = 0; i + 1 < count; ++i) {
        readPair(i);
        notPlain |= chars[3 * i + 2] == ' ' ? 0u : kNotUpperHex;
    }
    readPair(count - 1);
    return (notPlain & kNotUpperHex) != 0 ? -1 : static_cast<std::ptrdiff_t>(count);
}

// Upper-case digit pairs, no spaces; returns the end of what was written.
inline char* WriteCompactHex(char* out, const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i, out += 2) std::memcpy(out, kUpperHexPairs[bytes[i]].data(), 2);
    return out;
}

// RFC 4648 Base32 with its "=" padding, a "-" after every fifth character but the last;
// returns the end of what was written (at most 2 * (8 * ((size + 4) / 5)) characters).
inline char* WriteGroupedBase32(char* out, const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    const std::size_t characters = 8 * ((size + 4) / 5);
    std::size_t written = 0;
    int inGroup = 0;
    auto put = [&](char character) {
        if (inGroup == 5) {
            *out++ = '-';
            inGroup = 0;
        }
        *out++ = character;
        ++inGroup;
        ++written;
    };
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        buffer = buffer << 8 | bytes[i];
        bits += 8;
        while (bits >= 5) put(kAlphabet[(buffer >> (bits -= 5)) & 31]);
    }
    if (bits > 0) put(kAlphabet[(buffer << (5 - bits)) & 31]);
    while (written < characters) put('=');
    return out;
}

// RFC 4648 Base64 with padding (OpenSSL's EVP_EncodeBlock); returns the end of what was
// written (4 * ((size + 2) / 3) characters, then a zero that the caller may overwrite).
inline char* WriteBase64(char* out, const std::uint8_t* bytes, std::size_t size) {
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), bytes, static_cast<int>(size));
    return out + length;
}

// A big-endian number of at most four significant bytes as a signed 32-bit decimal; nullptr
// when it is empty or larger.
inline char* WriteDecimalCounter(char* out, const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return nullptr;
    std::size_t first = 0;
    while (first < size && bytes[first] == 0) ++first;
    if (size - first > 4) return nullptr;
    std::uint32_t value = 0;
    for (std::size_t i = first; i < size; ++i) value = value << 8 | bytes[i];
    return std::to_chars(out, out + 11, static_cast<std::int32_t>(value)).ptr;
}

inline char* WriteText(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// SHA-1 as OpenSSL 3 is meant to be used for many digests: the algorithm fetched once and
// one context reused.
class Sha1 {
public:
    Sha1() : algorithm_(EVP_MD_fetch(nullptr, "SHA1", nullptr)), context_(EVP_MD_CTX_new()) {}
    ~Sha1() {
        EVP_MD_CTX_free(context_);
        EVP_MD_free(algorithm_);
    }
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    bool Digest(const std::uint8_t* bytes, std::size_t size, std::uint8_t (&digest)[20]) {
        unsigned int length = 0;
        return algorithm_ != nullptr && context_ != nullptr && EVP_DigestInit_ex(context_, algorithm_, nullptr) == 1 &&
               EVP_DigestUpdate(context_, bytes, size) == 1 && EVP_DigestFinal_ex(context_, digest, &length) == 1 &&
               length == sizeof digest;
    }

private:
    EVP_MD* algorithm_;
    EVP_MD_CTX* context_;
};

// Base64 (standard alphabet, padded) to bytes; false when it is not Base64.
inline bool DecodeBase64(std::string_view text, Bytes& bytes) {
    if (text.size() % 4 != 0) return false;
    bytes.assign(3 * (text.size() / 4), 0);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return false;
    std::size_t padding = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '=' && padding < 2; ++it) ++padding;
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return true;
}

}  // namespace velmora_bench
