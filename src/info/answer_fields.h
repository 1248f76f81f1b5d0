// Values of the module's data objects that more than one of them carries.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// "MM/YYYY" from a value holding a packed year (two bytes) and a month byte; later bytes
// are ignored. Throws ConversionFailure on fewer than six digits.
std::string MonthYearText(std::string_view valueDigits);

}  // namespace velmora
