// Rate and quantity texts, read with the separators of the user's locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result_code.h"
#include "platform/platform.h"

namespace velmora {

// Taken once when the library is loaded.
void UseNumberFormat(const platform::NumberFormat& format);
// The separators in use, as taken at load.
platform::NumberFormat CurrentNumberFormat();

// A rate or quantity text: spaces, an optional sign, digits with at most one decimal
// separator of the locale, an optional exponent ("E" or "e", optional sign, digits), spaces.
// Empty when the text is not such a number, or holds the locale's thousands separator or a
// "." that is not the locale's decimal separator. Values beyond the double range read as
// infinite, values too small for it as 0.
std::optional<double> ReadNumberText(std::string_view text);

// "." as separator, at most 15 significant digits, no trailing zeros; decimal exponents
// -5 to 14 written positionally, others as 5E-6 or 1E15.
std::string GeneralNumberText(double value);

// The item list's quantity: "1" for an empty text, else the number rounded to millionths
// (ties to even) in the general format. RC_CONVERSION_FAILED when the text is not a number,
// RC_BAD_QUANTITY when its millionths leave the 64-bit integer range.
ResultCode QuantityText(std::string_view quantity, std::string& text);

// Round to the nearest whole number, ties to even, whatever the host's rounding mode.
double RoundHalfEven(double value);

}  // namespace velmora
