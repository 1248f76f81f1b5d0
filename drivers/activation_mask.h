// What the drivers' debug traces show of a command: all of it, except the activation code.
// The activation command (80 42 04 00 Lc, then CD date, CE time, C3 code, Le) carries the
// module's activation code as the six bytes of its C3 element; those digits show as stars.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hex_text.h"

namespace velmora_drivers {

namespace activation_mask_detail {

// The characters of a command text that are not spaces: the digits of its bytes, in pairs.
class CommandDigits {
public:
    explicit CommandDigits(std::string_view text) {
        for (std::size_t index = 0; index < text.size(); ++index) {
            if (text[index] != ' ') positions_.push_back(index);
        }
    }
    std::size_t Count() const { return positions_.size(); }
    std::size_t PositionOf(std::size_t digit) const { return positions_[digit]; }
    // The byte of digits digit and digit + 1; nothing when they are not both hex digits.
    std::optional<unsigned> ByteAt(std::string_view text, std::size_t digit) const {
        if (digit + 1 >= positions_.size()) return std::nullopt;
        const int high = HexDigit(text[positions_[digit]]);
        const int low = HexDigit(text[positions_[digit + 1]]);
        if (high < 0 || low < 0) return std::nullopt;
        return static_cast<unsigned>(high * 16 + low);
    }

private:
    std::vector<std::size_t> positions_;
};

}  // namespace activation_mask_detail

// The text with the activation code's digits replaced by '*', spaces and every other
// character kept; any other command unchanged. The command is read as the library builds it
// (spaced, compact or mixed, either case); when its data is not laid out as expected,
// everything from the first element out of place on shows as stars, so that no layout
// hides the code from the mask.
inline std::string MaskActivationCode(std::string_view text) {
    using activation_mask_detail::CommandDigits;
    constexpr std::size_t kDataStart = 10;  // digits of CLA, INS, P1, P2 and Lc
    struct Element {
        unsigned tag;
        unsigned length;
    };
    // The layout the library sends: date, time, then the code.
    constexpr Element kLayout[] = {{0xCD, 4}, {0xCE, 2}, {0xC3, 6}};
    constexpr unsigned kCodeTag = 0xC3;

    std::string masked(text);
    const CommandDigits digits(text);
    const bool activation = digits.ByteAt(text, 0) == 0x80u && digits.ByteAt(text, 2) == 0x42u &&
                            digits.ByteAt(text, 4) == 0x04u;
    if (!activation) return masked;
    const auto maskFrom = [&](std::size_t from, std::size_t to) {
        for (std::size_t digit = from; digit < to && digit < digits.Count(); ++digit) {
            masked[digits.PositionOf(digit)] = '*';
        }
    };

    std::size_t digit = kDataStart;
    for (const Element& expected : kLayout) {
        const std::size_t valueEnd = digit + 4 + 2 * expected.length;
        if (digits.ByteAt(text, digit) != expected.tag || digits.ByteAt(text, digit + 2) != expected.length ||
            (expected.tag != kCodeTag && valueEnd > digits.Count())) {
            maskFrom(digit, digits.Count());
            return masked;
        }
        if (expected.tag == kCodeTag) maskFrom(digit + 4, valueEnd);
        digit = valueEnd;
    }
    // Only an Le of 00 may follow the code.
    const std::size_t left = digit < digits.Count() ? digits.Count() - digit : 0;
    if (left != 0 && !(left == 2 && digits.ByteAt(text, digit) == 0x00u)) maskFrom(digit, digits.Count());
    return masked;
}

}  // namespace velmora_drivers
