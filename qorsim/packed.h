// Packed decimal values as the module stores them: two digits per byte, amounts with a
// sign nibble (C positive, D negative), dates and times as plain digit pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bytes.h"

namespace qorsim {

// Amounts the module accepts have at most this many digits (they fit a 64-bit integer).
inline constexpr std::size_t kMaxAmountBytes = 9;

// Every nibble a decimal digit.
bool IsPackedDigits(ByteView bytes);
// The digits of unsigned packed bytes as text ("2024" for 20 24).
std::string PackedDigitsText(ByteView bytes);
// An even-length digit text as packed bytes.
Bytes PackDigitText(const std::string& digits);

// Decimal digits, then a sign nibble C or D in the last byte; nullopt for anything else.
std::optional<std::int64_t> ReadPackedAmount(ByteView bytes);
// The shortest form: an odd number of digits, then the sign nibble.
Bytes PackAmount(std::int64_t amount);

// A real calendar date, packed as year (4 digits), month, day.
bool IsPackedDate(ByteView bytes);
// A real time of day, packed as hour and minute.
bool IsPackedTime(ByteView bytes);

}  // namespace qorsim
