#include "codec/hex_answer.h"

#include <algorithm>
#include <array>

#include "codec/hex.h"

namespace velmora {

namespace {

// Upper-case digits only, their value; anything else has the top bit set and sends the
// reading to the careful way.
constexpr std::uint8_t kNotPlain = 0x80;
constexpr std::array<std::uint8_t, 256> kUpperDigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotPlain);
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 6; ++i) values['A' + i] = static_cast<std::uint8_t>(10 + i);
    return values;
}();

// The driver's own form, "0A 1B 2C" (or "0A1B2C"), upper case: false as soon as the text
// is anything else.
bool ReadPlainForm(std::string_view text, std::uint8_t* out, std::size_t& byteCount) {
    const auto* chars = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const bool spaced = size > 2 && chars[2] == ' ';
    if (spaced ? size % 3 != 2 : size % 2 != 0) return false;
    const std::size_t step = spaced ? 3 : 2;
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; i += step) {
        const unsigned high = kUpperDigitValues[chars[i]];
        const unsigned low = kUpperDigitValues[chars[i + 1]];
        if (((high | low) & kNotPlain) != 0) return false;
        if (spaced && i + 2 < size && chars[i + 2] != ' ') return false;
        out[count++] = static_cast<std::uint8_t>(high << 4 | low);
    }
    byteCount = count;
    return true;
}

}  // namespace

void HexAnswer::Read(std::string_view text) {
    nonHexDigits_.clear();
    lowerCaseDigits_.clear();
    // No answer has more bytes than half its characters, a lone last digit rounded up.
    const std::size_t most = text.size() / 2 + 1;
    if (most > capacity_) {
        bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(most);
        capacity_ = most;
    }
    byteCount_ = 0;
    if (ReadPlainForm(text, bytes_.get(), byteCount_)) {
        digitCount_ = 2 * byteCount_;
        return;
    }
    byteCount_ = 0;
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
            bytes_[byteCount_++] = static_cast<std::uint8_t>(pending << 4 | value);
        }
        ++digit;
    }
    if (digit % 2 != 0) bytes_[byteCount_++] = static_cast<std::uint8_t>(pending);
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
