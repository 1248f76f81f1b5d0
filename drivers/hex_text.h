// Commands and answers as the library and the reader drivers pass them: hexadecimal digit
// pairs, one per byte, with spaces between bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_drivers {

// 0 to 15 for a hexadecimal digit in either case, -1 for any other character.
inline int HexDigit(char character) {
    if (character >= '0' && character <= '9') return character - '0';
    if (character >= 'A' && character <= 'F') return character - 'A' + 10;
    if (character >= 'a' && character <= 'f') return character - 'a' + 10;
    return -1;
}

// Which spaces a command text may hold, besides none at all.
enum class Spacing {
    kSingle,  // one space at most between two bytes; none before the first or after the last
    kAny,     // any number of spaces before, between and after the bytes
};

// Digit pairs in either case, with spaces only between bytes ("00 A4 04 0C", "80400000",
// "00 b0 0100 2C"). Nothing when a character is neither a digit nor a space, when a digit is
// left without its pair, when the spaces are not as spacing allows, or when there are no bytes.
inline std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text,
                                                              Spacing spacing) {
    const bool singleSpaces = spacing == Spacing::kSingle;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    int pendingDigit = -1;   // the first digit of a pair, until its second arrives
    bool afterSpace = true;  // the start counts as a space: no leading space when single
    for (const char character : text) {
        if (character == ' ') {
            if (pendingDigit >= 0 || (singleSpaces && afterSpace)) return std::nullopt;
            afterSpace = true;
            continue;
        }
        afterSpace = false;
        const int value = HexDigit(character);
        if (value < 0) return std::nullopt;
        if (pendingDigit < 0) {
            pendingDigit = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(pendingDigit * 16 + value));
            pendingDigit = -1;
        }
    }
    if (pendingDigit >= 0 || bytes.empty() || (singleSpaces && afterSpace)) return std::nullopt;
    return bytes;
}

// "0A 1B": two upper-case digits per byte, one space between bytes, none around them.
inline std::string FormatSpacedHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        if (!text.empty()) text.push_back(' ');
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

}  // namespace velmora_drivers
