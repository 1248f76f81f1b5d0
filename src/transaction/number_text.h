// Rate and quantity texts, read with the separators of the user's locale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result_code.h"
#include "platform/platform.h"

namespace velmora {

// The decimal and thousands separators of the user's locale, taken when the library is
// loaded; "." and "," until then. Held in place: no memory of its own.
class NumberSeparators {
public:
    constexpr NumberSeparators() = default;
    // An unusable separator (an empty decimal one, or one over 16 bytes) leaves the current one.
    void Use(const platform::NumberFormat& format);
    platform::NumberFormat Current() const;
    constexpr std::string_view Decimal() const { return decimal_.View(); }
    constexpr std::string_view Thousands() const { return thousands_.View(); }

private:
    class Separator {
    public:
        constexpr explicit Separator(std::string_view text) noexcept { Assign(text); }
        constexpr bool Assign(std::string_view text) noexcept {
            if (text.size() > kCapacity) return false;
            for (std::size_t i = 0; i < text.size(); ++i) text_[i] = text[i];
            size_ = text.size();
            return true;
        }
        constexpr std::string_view View() const { return {text_, size_}; }

    private:
        static constexpr std::size_t kCapacity = 16;
        char text_[kCapacity] = {};
        std::size_t size_ = 0;
    };

    Separator decimal_{"."};
    Separator thousands_{","};
};

// A rate or quantity text: spaces, an optional sign, digits with at most one decimal
// separator of the locale, an optional exponent ("E" or "e", optional sign, digits), spaces.
// Empty when the text is not such a number, or holds the locale's thousands separator or a
// "." that is not the locale's decimal separator. Values beyond the double range read as
// infinite, values too small for it as 0.
std::optional<double> ReadNumberText(std::string_view text, const NumberSeparators& separators);

// "." as separator, at most 15 significant digits, no trailing zeros; decimal exponents
// -5 to 14 written positionally, others as 5E-6 or 1E15.
std::string GeneralNumberText(double value);

// The item list's quantity: "1" for an empty text, else the number rounded to millionths
// (ties to even) in the general format. RC_CONVERSION_FAILED when the text is not a number,
// RC_BAD_QUANTITY when its millionths leave the 64-bit integer range.
ResultCode QuantityText(std::string_view quantity, const NumberSeparators& separators, std::string& text);

// Round to the nearest whole number, ties to even, whatever the host's rounding mode.
double RoundHalfEven(double value);

}  // namespace velmora
