#include "base64.h"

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

}  // namespace

std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view digits = text.substr(0, text.size() - padding);
    std::vector<unsigned char> bytes;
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

std::string PemText(std::string_view base64, std::string_view label) {
    std::string pem = "-----BEGIN " + std::string(label) + "-----\n";
    for (size_t start = 0; start < base64.size(); start += 64) {
        pem += base64.substr(start, 64);
        pem += '\n';
    }
    pem += "-----END " + std::string(label) + "-----\n";
    return pem;
}

}  // namespace velmora_cli
