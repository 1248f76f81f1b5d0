#include "info/answer_fields.h"

#include "codec/conversion_failure.h"

namespace velmora {

std::string MonthYearText(std::string_view valueDigits) {
    if (valueDigits.size() < 6) throw ConversionFailure("a month and year need three bytes");
    std::string text(valueDigits.substr(4, 2));
    text.push_back('/');
    text.append(valueDigits.substr(0, 4));
    return text;
}

}  // namespace velmora
