#include "codec/hex.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velmora {
namespace {

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotHexDigit);
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
        values['A' + i] = static_cast<std::uint8_t>(10 + i);
        values['a' + i] = static_cast<std::uint8_t>(10 + i);
    }
    return values;
}();

}  // namespace

std::uint8_t HexDigitValue(char character) noexcept { return kDigitValues[static_cast<unsigned char>(character)]; }

constexpr std::array<std::array<char, 2>, 256> kUpperHexPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t byte = 0; byte < 256; ++byte) pairs[byte] = {kUpperHexDigits[byte >> 4], kUpperHexDigits[byte & 0x0F]};
    return pairs;
}();

void AppendCompactHex(std::string& text, ByteView bytes) {
    const std::size_t start = text.size();
    text.resize(start + 2 * bytes.size());
    char* out = text.data() + start;
    for (const std::uint8_t byte : bytes) {
        std::memcpy(out, kUpperHexPairs[byte].data(), 2);
        out += 2;
    }
}

std::string BytesToApduText(ByteView bytes) {
    std::string text;
    if (bytes.empty()) return text;
    text.reserve(bytes.size() * 3 - 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) text.push_back(' ');
        text.push_back(kUpperHexDigits[bytes[i] >> 4]);
        text.push_back(kUpperHexDigits[bytes[i] & 0x0F]);
    }
    return text;
}

Bytes ApduTextToBytes(std::string_view text) {
    Bytes bytes;
    bytes.reserve(text.size() / 2 + 1);
    unsigned value = 0;
    int digits = 0;
    for (char character : text) {
        if (character == ' ') {
            if (digits > 0) bytes.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
            continue;
        }
        std::uint8_t digit = HexDigitValue(character);
        if (digit == kNotHexDigit) digit = 0;
        value = value * 16 + digit;
        if (++digits == 2) {
            bytes.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    if (digits > 0) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

std::string StripSpaces(std::string_view text) {
    std::string stripped;
    stripped.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(stripped),
                 [](char character) { return character != ' '; });
    return stripped;
}

}  // namespace velmora
