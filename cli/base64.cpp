#include "base64.h"

#include <algorithm>

namespace velmora_cli {
namespace {

int SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

}  // namespace

std::optional<Bytes> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view digits = text.substr(0, text.size() - padding);
    Bytes bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : digits) {
        const int sextet = SextetOf(c);
        if (sextet < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(sextet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
        }
    }
    // The bits left over must be the zero fill of the last group.
    if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return bytes;
}

std::optional<Bytes> DecodeBase64Url(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '+' || c == '/') return std::nullopt;
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    return DecodeBase64(standard);
}

std::string EncodeBase64(const Bytes& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        unsigned group = 0;
        for (size_t k = 0; k < 3; ++k) group = (group << 8) | (k < count ? bytes[i + k] : 0u);
        for (size_t k = 0; k < 4; ++k) {
            text += k <= count ? kBase64Alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return text;
}

std::string EncodeBase64Url(const Bytes& bytes) {
    std::string text = EncodeBase64(bytes);
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

std::string EncodeGroupedBase32(const Bytes& bytes) {
    std::string base32;
    for (size_t i = 0; i < bytes.size(); i += 5) {
        const size_t count = std::min<size_t>(5, bytes.size() - i);
        unsigned long long group = 0;
        for (size_t k = 0; k < 5; ++k) group = (group << 8) | (k < count ? bytes[i + k] : 0u);
        // 1 to 5 bytes give 2, 4, 5, 7 or 8 characters; "=" fills the group of eight.
        const size_t characters = (count * 8 + 4) / 5;
        for (size_t k = 0; k < 8; ++k) {
            base32 += k < characters ? kBase32Alphabet[(group >> (35 - 5 * k)) & 0x1F] : '=';
        }
    }
    std::string grouped;
    for (size_t i = 0; i < base32.size(); ++i) {
        if (i > 0 && i % 5 == 0) grouped += '-';
        grouped += base32[i];
    }
    return grouped;
}

std::string PemText(std::string_view base64, std::string_view label) {
    std::string pem = "-----BEGIN " + std::string(label) + "-----\n";
    for (size_t start = 0; start < base64.size(); start += 64) {
        pem += base64.substr(start, 64);
        pem += '\n';
    }
    pem += "-----END " + std::string(label) + "-----\n";
    return pem;
}

std::optional<Bytes> PemBytes(std::string_view text, std::string_view label) {
    const std::string begin = "-----BEGIN " + std::string(label) + "-----";
    const std::string end = "-----END " + std::string(label) + "-----";
    const size_t start = text.find(begin);
    if (start == std::string_view::npos) return std::nullopt;
    const size_t stop = text.find(end, start + begin.size());
    if (stop == std::string_view::npos) return std::nullopt;
    std::string base64;
    for (char c : text.substr(start + begin.size(), stop - start - begin.size())) {
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') base64 += c;
    }
    return DecodeBase64(base64);
}

}  // namespace velmora_cli
