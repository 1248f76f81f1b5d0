#include "transaction/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace velmora {

namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents are read up to this size; larger ones give the same result anyway.
constexpr std::int64_t kExponentLimit = 1'000'000'000;

// Decimal magnitudes beyond these leave the double range for any digits.
constexpr std::int64_t kOverflowMagnitude = 310;
constexpr std::int64_t kUnderflowMagnitude = -330;

double Signed(bool negative, double magnitude) { return negative ? -magnitude : magnitude; }

// digits (no leading zeros, not empty) times ten to the power scale, correctly rounded.
double DecimalToDouble(const std::string& digits, std::int64_t scale) {
    const std::int64_t magnitude = static_cast<std::int64_t>(digits.size()) + scale;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (magnitude > kOverflowMagnitude) return infinity;
    if (magnitude < kUnderflowMagnitude) return 0.0;
    const std::string normalized = digits + "e" + std::to_string(scale);
    double value = 0;
    const auto [end, error] = std::from_chars(normalized.data(), normalized.data() + normalized.size(),
                                              value, std::chars_format::scientific);
    if (error == std::errc::result_out_of_range) return magnitude > 0 ? infinity : 0.0;
    if (error != std::errc() || end != normalized.data() + normalized.size()) return 0.0;
    return value;
}

}  // namespace

void NumberSeparators::Use(const platform::NumberFormat& format) {
    if (!format.decimalSeparator.empty()) decimal_.Assign(format.decimalSeparator);
    thousands_.Assign(format.thousandsSeparator);
}

platform::NumberFormat NumberSeparators::Current() const {
    return {std::string(Decimal()), std::string(Thousands())};
}

std::optional<double> ReadNumberText(std::string_view text, const NumberSeparators& separators) {
    const std::string_view decimal = separators.Decimal();
    const std::string_view thousands = separators.Thousands();
    if (!thousands.empty() && thousands != decimal && text.find(thousands) != std::string_view::npos) {
        return std::nullopt;
    }
    if (decimal != "." && text.find('.') != std::string_view::npos) return std::nullopt;

    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);

    std::size_t i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    std::string digits;
    bool anyDigit = false;
    std::int64_t fractionDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        anyDigit = true;
        if (!digits.empty() || text[i] != '0') digits += text[i];
    }
    if (text.substr(i).starts_with(decimal)) {
        for (i += decimal.size(); i < text.size() && IsDigit(text[i]); ++i) {
            anyDigit = true;
            ++fractionDigits;
            if (!digits.empty() || text[i] != '0') digits += text[i];
        }
    }
    if (!anyDigit) return std::nullopt;

    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        if (i == text.size() || !IsDigit(text[i])) return std::nullopt;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentLimit);
        }
        if (negativeExponent) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;

    if (digits.empty()) return Signed(negative, 0.0);
    // The zeros skipped in front of the fraction's first significant digit still scale it.
    return Signed(negative, DecimalToDouble(digits, exponent - fractionDigits));
}

std::string GeneralNumberText(double value) {
    if (std::isnan(value)) return "NAN";
    if (value == 0) return "0";
    std::string text = value < 0 ? "-" : "";
    if (std::isinf(value)) return text.append("INF");

    // Fifteen significant digits, correctly rounded from the binary value, whatever the
    // locale: d.dddddddddddddde[+-]x
    char buffer[40];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 14);
    const std::string_view scientific(buffer, error == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
    const std::size_t exponentMark = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, exponentMark)) {
        if (IsDigit(c)) digits += c;
    }
    const int exponent = std::atoi(std::string(scientific.substr(exponentMark + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    if (exponent >= -5 && exponent <= 14) {
        if (exponent < 0) return text.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
        const std::size_t wholeDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= wholeDigits) return text.append(digits).append(wholeDigits - digits.size(), '0');
        return text.append(digits, 0, wholeDigits).append(".").append(digits, wholeDigits);
    }
    text.append(digits, 0, 1);
    if (digits.size() > 1) text.append(".").append(digits, 1);
    return text.append("E").append(std::to_string(exponent));
}

double RoundHalfEven(double value) {
    // From 2^52 on every double is whole; infinities and NaN pass unchanged.
    if (!(std::fabs(value) < 0x1p52)) return value;
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) return below + 1.0;
    return below;
}

namespace {

// Plain quantities ("2", "0,5", "-12.25" with the locale's one-character separator, at most
// nine whole and six decimal digits) are written exactly as the general rule would write
// them: their millionths have at most 15 digits, which the rule reproduces to the digit.
// False leaves anything else to the general rule.
bool WritePlainQuantity(std::string_view quantity, const NumberSeparators& separators, std::string& text) {
    const std::string_view decimal = separators.Decimal();
    const std::string_view thousands = separators.Thousands();
    if (decimal.size() != 1) return false;
    if (!thousands.empty() && thousands != decimal && quantity.find(thousands) != std::string_view::npos) {
        return false;
    }
    std::size_t i = 0;
    const bool negative = quantity[0] == '-';
    if (negative) ++i;
    std::int64_t whole = 0;
    std::size_t wholeDigits = 0;
    constexpr std::int64_t kWholeLimit = 1'000'000'000;
    for (; i < quantity.size() && IsDigit(quantity[i]); ++i, ++wholeDigits) {
        if (whole < kWholeLimit) whole = whole * 10 + (quantity[i] - '0');
    }
    std::int64_t fraction = 0;
    std::size_t fractionDigits = 0;
    if (i < quantity.size() && quantity[i] == decimal[0]) {
        for (++i; i < quantity.size() && IsDigit(quantity[i]); ++i, ++fractionDigits) {
            if (fractionDigits < 6) fraction = fraction * 10 + (quantity[i] - '0');
        }
    }
    if (i != quantity.size() || wholeDigits + fractionDigits == 0) return false;
    if (fractionDigits > 6 || whole >= kWholeLimit) return false;
    for (std::size_t k = fractionDigits; k < 6; ++k) fraction *= 10;
    if (whole == 0 && fraction == 0) {
        text.assign(1, '0');
        return true;
    }
    // Below 0.00001 the rule writes an exponent.
    if (whole == 0 && fraction < 10) return false;
    // Sign, at most nine whole digits, "." and at most six decimals.
    char written[17];
    std::size_t length = 0;
    if (negative) written[length++] = '-';
    char reversed[10];
    std::size_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (count > 0) written[length++] = reversed[--count];
    if (fraction != 0) {
        written[length++] = '.';
        std::size_t decimals = 6;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --decimals;
        }
        for (std::size_t k = decimals; k > 0; --k, fraction /= 10) {
            written[length + k - 1] = static_cast<char>('0' + fraction % 10);
        }
        length += decimals;
    }
    text.assign(written, length);
    return true;
}

}  // namespace

ResultCode QuantityText(std::string_view quantity, const NumberSeparators& separators, std::string& text) {
    if (quantity.empty()) {
        text.assign(1, '1');
        return RC_OK;
    }
    if (WritePlainQuantity(quantity, separators, text)) return RC_OK;
    const std::optional<double> value = ReadNumberText(quantity, separators);
    if (!value) return RC_CONVERSION_FAILED;
    const double millionths = RoundHalfEven(*value * 1e6);
    if (!(millionths >= -0x1p63 && millionths < 0x1p63)) return RC_BAD_QUANTITY;
    text = GeneralNumberText(static_cast<double>(static_cast<std::int64_t>(millionths)) / 1e6);
    return RC_OK;
}

}  // namespace velmora
