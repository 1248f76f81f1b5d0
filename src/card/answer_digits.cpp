#include "card/answer_digits.h"

#include "card/apdu_text.h"
#include "base/conversion_failure.h"

namespace velmora {

std::string_view AnswerDigits::Take(std::size_t count) {
    if (rest_.size() < count) throw ConversionFailure("the module's answer ends too early");
    return TakeAtMost(count);
}

std::string_view AnswerDigits::TakeAtMost(std::size_t count) noexcept {
    const std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(taken.size());
    return taken;
}

std::size_t AnswerDigits::TakeByteValue() {
    const std::string_view digits = Take(2);
    const std::uint8_t high = HexDigitValue(digits[0]);
    const std::uint8_t low = HexDigitValue(digits[1]);
    if (high == kNotHexDigit || low == kNotHexDigit) {
        throw ConversionFailure("a byte of the module's answer is not hexadecimal");
    }
    return high * 16u + low;
}

std::string_view AnswerDigits::TakeFieldValue() {
    Take(2);
    const std::size_t length = TakeByteValue();
    return TakeAtMost(2 * length);
}

}  // namespace velmora
