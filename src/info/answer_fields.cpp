#include "info/answer_fields.h"

#include "card/apdu_text.h"
#include "base/conversion_failure.h"

namespace velmora {

std::string_view HexDigitsOnly(std::string_view digits) {
    for (char digit : digits) {
        if (HexDigitValue(digit) == kNotHexDigit) throw ConversionFailure("the module's answer holds a non-hex digit");
    }
    return digits;
}

std::string MonthYearText(std::string_view valueDigits) {
    if (valueDigits.size() < 6) throw ConversionFailure("a month and year need three bytes");
    HexDigitsOnly(valueDigits.substr(0, 6));
    std::string text(valueDigits.substr(4, 2));
    text.push_back('/');
    text.append(valueDigits.substr(0, 4));
    return text;
}

}  // namespace velmora
