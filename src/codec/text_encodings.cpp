#include "codec/text_encodings.h"

#include <cstddef>
#include <cstdint>

#include "base/conversion_failure.h"

namespace velmora {

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Item texts go to the module in at most 16 characters.
constexpr std::size_t kFilteredLength = 16;

}  // namespace

std::string EncodeBase64(ByteView bytes) {
    const std::size_t n = bytes.size();
    std::string text;
    text.reserve(4 * ((n + 2) / 3));
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
        text.push_back(kBase64Alphabet[group & 0x3F]);
    }
    const std::size_t rest = n - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) {
            group |= std::uint32_t{bytes[i + 1]} << 8;
        }
        text.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        text.push_back(rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=');
        text.push_back('=');
    }
    return text;
}

std::string EncodeBase32(ByteView bytes) {
    const std::size_t n = bytes.size();
    std::string text;
    text.reserve(8 * ((n + 4) / 5));
    for (std::size_t i = 0; i < n; i += 5) {
        const std::size_t take = (n - i < 5) ? n - i : 5;
        // The group's 40 bits, missing bytes as zero bits.
        std::uint64_t group = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            group = (group << 8) | (k < take ? bytes[i + k] : 0u);
        }
        // Characters needed to cover take * 8 bits: 2, 4, 5, 7 or 8.
        const std::size_t chars = (take * 8 + 4) / 5;
        for (std::size_t c = 0; c < 8; ++c) {
            text.push_back(c < chars ? kBase32Alphabet[(group >> (35 - 5 * c)) & 0x1F] : '=');
        }
    }
    return text;
}

std::string FilterText(std::string_view text) {
    std::string filtered;
    filtered.reserve(kFilteredLength);
    for (char ch : text) {
        if (filtered.size() == kFilteredLength) {
            break;
        }
        const auto code = static_cast<unsigned char>(ch);
        // Space, control characters and DEL vanish before the cut at 16.
        if (code <= 32 || code == 127) {
            continue;
        }
        if (code >= 'A' && code <= 'Z') {
            filtered.push_back(static_cast<char>(code - 'A' + 'a'));
        } else if (code == '#' || (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z')) {
            filtered.push_back(ch);
        } else {
            filtered.push_back('#');
        }
    }
    return filtered;
}

std::string BytesToSpacedHex(ByteView bytes) {
    std::string text;
    text.reserve(3 * bytes.size());
    for (std::uint8_t b : bytes) {
        text.push_back(kUpperHexDigits[b >> 4]);
        text.push_back(kUpperHexDigits[b & 0x0F]);
        text.push_back(' ');
    }
    return text;
}

std::string BytesAsRecordText(ByteView bytes) {
    for (std::uint8_t byte : bytes) {
        if (byte < 0x20 || byte == 0x7F) throw ConversionFailure("a text of the module holds a control byte");
    }
    return BytesAsText(bytes);
}

}  // namespace velmora
