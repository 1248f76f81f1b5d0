// Values of the module's data objects that more than one of them carries.
#pragma once

#include <string>

#include "codec/hex_answer.h"

namespace velmora {

// "MM/YYYY" from a value holding a packed year (two bytes) and a month byte, digits as the
// module sent them; later bytes are ignored. ConversionFailure on fewer than six digits or a
// non-hexadecimal one.
std::string MonthYearText(const HexAnswer& answer, AnswerSpan value);

// Digits that the module's records carry as they stand (C0, C1). ConversionFailure when one
// is not hexadecimal: nothing but hexadecimal digits reaches the host.
std::string HexDigitsText(const HexAnswer& answer, AnswerSpan value);

// The value's digits, read straight from the answer, as a signed 32-bit decimal
// (DigitValuesToDecimalText): the module's numbers (C5, C8, CB, CC and the like).
std::string DecimalText(const HexAnswer& answer, AnswerSpan value);

}  // namespace velmora
