// Values of the module's data objects that more than one of them carries.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// "MM/YYYY" from a value holding a packed year (two bytes) and a month byte; later bytes
// are ignored. Throws ConversionFailure on fewer than six digits or a non-hexadecimal one.
std::string MonthYearText(std::string_view valueDigits);

// Digits that the module's records carry as they stand (C0, C1). Throws ConversionFailure
// when one is not hexadecimal: nothing but hexadecimal digits reaches the host.
std::string_view HexDigitsOnly(std::string_view digits);

}  // namespace velmora
