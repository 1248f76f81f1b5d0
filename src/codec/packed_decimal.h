// Packed decimal amounts, rates, digit pairs and big-endian numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace velmora {

// Signed packed amount with sign nibble C or D; non-digits convert by plain arithmetic.
// Throws ConversionFailure on an empty text or the text "-". Appended to out one byte at a
// time; returns how many.
template <typename Out>
std::size_t AppendPackedAmount(Out& out, std::string_view amountText);
Bytes PackSignedAmount(std::string_view amountText);
std::string UnpackSignedAmount(ByteView packed);
// The same characters at out, which has room for 1 + 2 x packed.size(); returns their end.
char* WriteUnpackedAmount(char* out, ByteView packed) noexcept;

// Rate text ("19.00", "7.5", "19") to 0, 1 or 2 packed bytes.
Bytes PackRate(std::string_view rateText);
using PackedRate = FixedBytes<2>;
PackedRate PackRateInPlace(std::string_view rateText);
// Every nibble as a character, left-filled with "0" to at least four characters.
std::string UnpackDigits(ByteView packed);
// The same characters at out, which has room for 4 + 2 x packed.size(); returns their end.
char* WriteUnpackedDigits(char* out, ByteView packed) noexcept;
// Two characters per byte, low four bits of each; odd length as if a "0" followed.
Bytes PackDigitPairs(std::string_view digits);
// The same bytes appended to out one at a time.
template <typename Out>
void AppendDigitPairs(Out& out, std::string_view digits) {
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const auto high = static_cast<std::uint8_t>(static_cast<unsigned char>(digits[i]) << 4);
        const auto low = (i + 1 < digits.size()) ? static_cast<std::uint8_t>(static_cast<unsigned char>(digits[i + 1]) & 0x0Fu)
                                                  : std::uint8_t{0};
        out.push_back(static_cast<std::uint8_t>(high | low));
    }
}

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
// The same rule on count digits whose values digitAt(0) to digitAt(count - 1) gives, 16 or
// more for a character that is not a hexadecimal digit.
template <typename DigitAt>
std::string DigitValuesToDecimalText(std::size_t count, DigitAt digitAt);

namespace packed_detail {

inline constexpr std::size_t kMaxHexDigits = 254;  // the rule's text holds "$" and 254 digits
[[noreturn]] void ThrowNumberFailure(const char* why);
std::string Signed32Text(std::uint32_t value);

// Byte arithmetic on character codes: the callers pass texts unchecked, and a character
// that is not a digit still gives a byte (its code minus 48, wrapped to eight bits).
constexpr std::uint8_t HighNibbleOf(char c) {
    return static_cast<std::uint8_t>((static_cast<unsigned char>(c) - 48u) << 4);
}
constexpr std::uint8_t WholeByteOf(char c) { return static_cast<std::uint8_t>(static_cast<unsigned char>(c) - 48u); }
[[noreturn]] void ThrowEmptyAmount();

}  // namespace packed_detail

template <typename Out>
std::size_t AppendPackedAmount(Out& out, std::string_view amountText) {
    using packed_detail::HighNibbleOf;
    using packed_detail::WholeByteOf;
    std::string_view t = amountText;
    std::uint8_t sign = 0x0C;
    if (!t.empty() && t.front() == '-') {
        sign = 0x0D;
        t.remove_prefix(1);
    }
    if (t.empty()) packed_detail::ThrowEmptyAmount();
    while (t.size() > 1 && t.front() == '0') t.remove_prefix(1);
    std::size_t written = 0;
    // An odd digit count leaves the last nibble for the sign; an even one gets a "0" in front.
    if (t.size() % 2 == 0) {
        out.push_back(WholeByteOf(t.front()));
        t.remove_prefix(1);
        ++written;
    }
    // Pairs from the front; the second character of a pair can reach into the high nibble.
    for (std::size_t i = 0; i + 1 < t.size(); i += 2, ++written) {
        out.push_back(static_cast<std::uint8_t>(HighNibbleOf(t[i]) | WholeByteOf(t[i + 1])));
    }
    out.push_back(static_cast<std::uint8_t>(HighNibbleOf(t.back()) | sign));
    return written + 1;
}

template <typename DigitAt>
std::string DigitValuesToDecimalText(std::size_t count, DigitAt digitAt) {
    if (count == 0) packed_detail::ThrowNumberFailure("number has no digits");
    if (count > packed_detail::kMaxHexDigits) packed_detail::ThrowNumberFailure("number has too many digits");
    std::uint32_t value = 0;
    bool significant = false;
    unsigned significantDigits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned digit = digitAt(i);
        if (digit > 15) packed_detail::ThrowNumberFailure("number has a character that is not a hexadecimal digit");
        significant = significant || digit != 0;
        if (significant && ++significantDigits > 8) packed_detail::ThrowNumberFailure("number is above FFFFFFFF");
        value = (value << 4) | digit;
    }
    return packed_detail::Signed32Text(value);
}

}  // namespace velmora
