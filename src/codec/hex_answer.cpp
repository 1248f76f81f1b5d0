#include "codec/hex_answer.h"

#include <algorithm>

#include "codec/hex.h"

namespace velmora {

void HexAnswer::Read(std::string_view text) {
    bytes_.clear();
    nonHexDigits_.clear();
    lowerCaseDigits_.clear();
    bytes_.reserve(text.size() / 2 + 1);
    std::uint32_t digit = 0;
    unsigned pending = 0;
    for (const char character : text) {
        if (character == ' ') continue;
        std::uint8_t value = HexDigitValue(character);
        if (value == kNotHexDigit) {
            nonHexDigits_.push_back(digit);
            value = 0;
        } else if (character >= 'a') {
            lowerCaseDigits_.push_back(digit);
        }
        if (digit % 2 == 0) {
            pending = value;
        } else {
            bytes_.push_back(static_cast<std::uint8_t>(pending << 4 | value));
        }
        ++digit;
    }
    if (digit % 2 != 0) bytes_.push_back(static_cast<std::uint8_t>(pending));
    digitCount_ = digit;
}

bool HexAnswer::AllHex(std::size_t firstDigit, std::size_t count) const noexcept {
    return std::none_of(nonHexDigits_.begin(), nonHexDigits_.end(), [&](std::uint32_t position) {
        return position >= firstDigit && position - firstDigit < count;
    });
}

std::uint8_t HexAnswer::DigitValue(std::size_t index) const noexcept {
    const std::uint8_t byte = bytes_[index / 2];
    // A lone last digit is a byte of its own.
    if (index + 1 == digitCount_ && digitCount_ % 2 != 0) return byte;
    return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

std::string HexAnswer::DigitsOf(AnswerSpan span) const {
    constexpr char kUpper[] = "0123456789ABCDEF";
    constexpr char kLower[] = "0123456789abcdef";
    std::string digits(span.digitCount, '0');
    for (std::size_t i = 0; i < span.digitCount; ++i) {
        const std::size_t index = span.firstDigit + i;
        const auto at = static_cast<std::uint32_t>(index);
        if (std::find(nonHexDigits_.begin(), nonHexDigits_.end(), at) != nonHexDigits_.end()) {
            digits[i] = 'G';
        } else {
            const bool lower = std::find(lowerCaseDigits_.begin(), lowerCaseDigits_.end(), at) != lowerCaseDigits_.end();
            digits[i] = (lower ? kLower : kUpper)[DigitValue(index)];
        }
    }
    return digits;
}

}  // namespace velmora
