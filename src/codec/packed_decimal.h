// Packed decimal amounts, rates, digit pairs and big-endian numbers.
#pragma once

#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace velmora {

// Signed packed amount with sign nibble C or D; non-digits convert by plain arithmetic.
// Throws ConversionFailure on an empty text or the text "-".
Bytes PackSignedAmount(std::string_view amountText);
std::string UnpackSignedAmount(ByteView packed);

// Rate text ("19.00", "7.5", "19") to 0, 1 or 2 packed bytes.
Bytes PackRate(std::string_view rateText);
// Every nibble as a character, left-filled with "0" to at least four characters.
std::string UnpackDigits(ByteView packed);
// Two characters per byte, low four bits of each; odd length as if a "0" followed.
Bytes PackDigitPairs(std::string_view digits);

// Nearest whole number, halves away from zero. Values outside the 64-bit integer
// range are whole numbers already and come back unchanged.
long double RoundHalfAway(long double value);

// Low 32 bits of the big-endian value as a signed decimal.
std::string BigEndianToDecimalText(ByteView bytes);
// The big-endian value as a signed 32-bit decimal. Throws ConversionFailure on no bytes,
// a value above FFFFFFFF, or 128 bytes or more.
std::string BytesToDecimalText(ByteView bytes);
// The same rule on hexadecimal digits (either case). Throws ConversionFailure on an
// empty text, a non-hexadecimal character, a value above FFFFFFFF, or 255 digits or more.
std::string HexToDecimalText(std::string_view hexDigits);

}  // namespace velmora
