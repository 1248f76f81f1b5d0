#include "info/answer_fields.h"

#include "base/conversion_failure.h"
#include "codec/packed_decimal.h"

namespace velmora {

std::string HexDigitsText(const HexAnswer& answer, AnswerSpan value) {
    if (!answer.AllHex(value)) throw ConversionFailure("the module's answer holds a non-hex digit");
    return answer.DigitsOf(value);
}

std::string DecimalText(const HexAnswer& answer, AnswerSpan value) {
    return DigitValuesToDecimalText(value.digitCount,
                                    [&](std::size_t i) { return answer.DigitAt(value.firstDigit + i); });
}

std::string MonthYearText(const HexAnswer& answer, AnswerSpan value) {
    if (value.digitCount < 6) throw ConversionFailure("a month and year need three bytes");
    const std::string digits = HexDigitsText(answer, {value.firstDigit, 6});
    return digits.substr(4, 2) + "/" + digits.substr(0, 4);
}

}  // namespace velmora
