#include "card/apdu_text.h"

#include <algorithm>

namespace velmora {
namespace {

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::uint8_t HexDigitValue(char character) noexcept {
    if (character >= '0' && character <= '9') return static_cast<std::uint8_t>(character - '0');
    if (character >= 'A' && character <= 'F') return static_cast<std::uint8_t>(character - 'A' + 10);
    if (character >= 'a' && character <= 'f') return static_cast<std::uint8_t>(character - 'a' + 10);
    return kNotHexDigit;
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

std::string BytesToCompactHex(ByteView bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(kUpperHexDigits[byte >> 4]);
        text.push_back(kUpperHexDigits[byte & 0x0F]);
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

std::string PadLeftZeros(std::string_view text, std::size_t width) {
    std::string padded;
    if (text.size() < width) padded.assign(width - text.size(), '0');
    padded.append(text);
    return padded;
}

}  // namespace velmora
