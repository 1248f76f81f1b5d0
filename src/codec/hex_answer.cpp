#include "codec/hex_answer.h"

#include <algorithm>
#include <array>

#include "codec/hex.h"

namespace velmora {

namespace {

// Upper-case digits only: anything else sends the reading to the careful way.
constexpr std::array<std::uint8_t, 256> kUpperDigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotHexDigit);
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 6; ++i) values['A' + i] = static_cast<std::uint8_t>(10 + i);
    return values;
}();

// The driver's own form, "0A 1B 2C" (or "0A1B2C"), upper case: false as soon as the text
// is anything else.
bool ReadPlainForm(std::string_view text, std::uint8_t* out, std::size_t& byteCount) {
    const std::size_t step = text.size() > 2 && text[2] == ' ' ? 3 : 2;
    if (step == 3 ? text.size() % 3 != 2 : text.size() % 2 != 0) return false;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += step) {
        const std::uint8_t high = kUpperDigitValues[static_cast<unsigned char>(text[i])];
        const std::uint8_t low = kUpperDigitValues[static_cast<unsigned char>(text[i + 1])];
        if (high == kNotHexDigit || low == kNotHexDigit) return false;
        if (step == 3 && i + 2 < text.size() && text[i + 2] != ' ') return false;
        out[count++] = static_cast<std::uint8_t>(high << 4 | low);
    }
    byteCount = count;
    return true;
}

}  // namespace

void HexAnswer::Read(std::string_view text) {
    nonHexDigits_.clear();
    lowerCaseDigits_.clear();
    bytes_.resize(text.size() / 2 + 1);
    std::size_t byteCount = 0;
    if (ReadPlainForm(text, bytes_.data(), byteCount)) {
        bytes_.resize(byteCount);
        digitCount_ = 2 * byteCount;
        return;
    }
    bytes_.clear();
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

bool HexAnswer::NoNonHexDigitAmong(std::size_t firstDigit, std::size_t count) const noexcept {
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
