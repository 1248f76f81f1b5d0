#include "codec/packed_decimal.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/conversion_failure.h"
#include "codec/hex.h"

namespace velmora {

namespace {

constexpr std::uint8_t kSignPositive = 0x0C;
constexpr std::uint8_t kSignNegative = 0x0D;

using packed_detail::HighNibbleOf;
using packed_detail::WholeByteOf;

// Pairs from the front; the second character of a pair can reach into the high nibble.
template <typename Out>
void AppendPackedPairs(std::string_view text, Out& out) {
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(HighNibbleOf(text[i]) | WholeByteOf(text[i + 1])));
    }
}

constexpr char NibbleChar(unsigned nibble) {
    return static_cast<char>(48 + nibble);
}

// What write(out) puts into room for most characters, as a text of its own.
template <typename Write>
std::string WrittenText(std::size_t most, Write write) {
    std::string text(most, '\0');
    text.resize(static_cast<std::size_t>(write(text.data()) - text.data()));
    return text;
}

using packed_detail::kMaxHexDigits;
using packed_detail::Signed32Text;

}  // namespace

void packed_detail::ThrowEmptyAmount() { throw ConversionFailure("amount text is empty"); }

Bytes PackSignedAmount(std::string_view amountText) {
    Bytes out;
    out.reserve(amountText.size() / 2 + 1);
    AppendPackedAmount(out, amountText);
    return out;
}

char* WriteUnpackedAmount(char* out, ByteView packed) noexcept {
    if (packed.empty()) return out;
    if ((packed.back() & 0x0F) == kSignNegative) *out++ = '-';
    for (std::uint8_t b : packed) {
        *out++ = NibbleChar(b >> 4);
        const unsigned low = b & 0x0Fu;
        // The sign nibble may stand in any byte; wherever it is, it is no digit.
        if (low != kSignPositive && low != kSignNegative) *out++ = NibbleChar(low);
    }
    return out;
}

std::string UnpackSignedAmount(ByteView packed) {
    return WrittenText(1 + 2 * packed.size(), [packed](char* out) { return WriteUnpackedAmount(out, packed); });
}

PackedRate PackRateInPlace(std::string_view rateText) {
    // At least five characters so that a "." of a rate with decimals falls on position 3 or 4.
    std::string t;
    t.reserve(rateText.size() + 8);
    if (rateText.size() < 5) {
        t.append(5 - rateText.size(), '0');
    }
    t.append(rateText);

    std::size_t p = t.find('.');
    p = (p == std::string::npos) ? 0 : p + 1;
    if (p == 5) {
        // "19." is a whole number of percent.
        t.erase(4, 1);
        p = 0;
    }

    PackedRate out;
    if (p == 0) {
        t.append("00");
    } else if (p == 3 || p == 4) {
        t.erase(p - 1, 1);
        if (p == 4) {
            t.push_back('0');
        }
    } else {
        return out;
    }
    // Hundredths of a percent in four digits; anything beyond hundreds of percent drops.
    std::string_view digits(t);
    digits.remove_prefix(digits.size() - 4);
    if (digits.substr(0, 2) == "00") {
        digits.remove_prefix(2);
    }
    AppendPackedPairs(digits, out);
    return out;
}

Bytes PackRate(std::string_view rateText) {
    const PackedRate packed = PackRateInPlace(rateText);
    return Bytes(packed.View().begin(), packed.View().end());
}

char* WriteUnpackedDigits(char* out, ByteView packed) noexcept {
    for (std::size_t digits = 2 * packed.size(); digits < 4; ++digits) *out++ = '0';
    for (std::uint8_t b : packed) {
        *out++ = NibbleChar(b >> 4);
        *out++ = NibbleChar(b & 0x0Fu);
    }
    return out;
}

std::string UnpackDigits(ByteView packed) {
    return WrittenText(4 + 2 * packed.size(), [packed](char* out) { return WriteUnpackedDigits(out, packed); });
}

Bytes PackDigitPairs(std::string_view digits) {
    Bytes out;
    out.reserve((digits.size() + 1) / 2);
    AppendDigitPairs(out, digits);
    return out;
}

long double RoundHalfAway(long double value) {
    // 2^63 as a power of two is exact in every floating-point type.
    constexpr long double kTwoPow63 = 9223372036854775808.0L;
    // NaN fails both comparisons; infinities and |x| >= 2^63 have no fraction to round
    // and would not fit the 64-bit truncation.
    if (!(value >= -kTwoPow63 && value < kTwoPow63)) {
        return value;
    }
    const std::int64_t whole = static_cast<std::int64_t>(value);
    const long double fraction = value - static_cast<long double>(whole);
    const std::int64_t carry = static_cast<std::int64_t>(2.0L * fraction);
    // Added as floating point: just below 2^63 the integer sum would overflow.
    return static_cast<long double>(whole) + static_cast<long double>(carry);
}

std::string BigEndianToDecimalText(ByteView bytes) {
    std::uint32_t value = 0;
    for (std::uint8_t b : bytes) {
        value = (value << 8) | b;  // higher bytes leave the top
    }
    return Signed32Text(value);
}

std::string BytesToDecimalText(ByteView bytes) {
    if (bytes.empty()) {
        throw ConversionFailure("number has no bytes");
    }
    if (2 * bytes.size() > kMaxHexDigits) {
        throw ConversionFailure("number has too many bytes");
    }
    std::size_t first = 0;
    while (first < bytes.size() && bytes[first] == 0) {
        ++first;
    }
    if (bytes.size() - first > 4) {
        throw ConversionFailure("number is above FFFFFFFF");
    }
    std::uint32_t value = 0;
    for (std::size_t i = first; i < bytes.size(); ++i) {
        value = (value << 8) | bytes[i];
    }
    return Signed32Text(value);
}

std::string HexToDecimalText(std::string_view hexDigits) {
    // kNotHexDigit is above 15: the rule's failure for a character that is no digit.
    return DigitValuesToDecimalText(hexDigits.size(),
                                    [hexDigits](std::size_t i) -> unsigned { return HexDigitValue(hexDigits[i]); });
}

void packed_detail::ThrowNumberFailure(const char* why) { throw ConversionFailure(why); }

// Up to four significant bytes as the signed 32-bit value written in decimal.
std::string packed_detail::Signed32Text(std::uint32_t value) { return std::to_string(static_cast<std::int32_t>(value)); }

}  // namespace velmora
