// An answer of the module, read once from the driver's hexadecimal text: the digits without
// the spaces, two to a byte. The answer keeps what the decoders need of the text itself:
// which digits were not hexadecimal, which were lower case, and a lone last digit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codec/bytes.h"

namespace velmora {

// A stretch of an answer's digits.
struct AnswerSpan {
    std::size_t firstDigit = 0;
    std::size_t digitCount = 0;
};

class HexAnswer {
public:
    HexAnswer() = default;
    explicit HexAnswer(std::string_view text) { Read(text); }

    // Reads the text anew; the storage of an earlier answer is reused.
    void Read(std::string_view text);

    std::size_t DigitCount() const noexcept { return digitCount_; }
    // Every pair of digits as a byte, a digit that is not hexadecimal counted as 0, and a
    // lone last digit as a byte of its own value.
    ByteView Bytes() const noexcept { return ByteView(bytes_.get(), byteCount_); }
    // The bytes of a span that starts at an even digit.
    ByteView BytesOf(AnswerSpan span) const noexcept {
        return Bytes().subspan(span.firstDigit / 2, (span.digitCount + 1) / 2);
    }
    bool AllHex(std::size_t firstDigit, std::size_t count) const noexcept {
        return nonHexDigits_.empty() || NoNonHexDigitAmong(firstDigit, count);
    }
    bool AllHex(AnswerSpan span) const noexcept { return AllHex(span.firstDigit, span.digitCount); }
    // The digits as the module sent them (case kept); a digit that was not hexadecimal
    // reads as "G".
    std::string DigitsOf(AnswerSpan span) const;
    // The value of digit index, 16 for a digit that was not hexadecimal.
    unsigned DigitAt(std::size_t index) const noexcept {
        return AllHex(index, 1) ? DigitValue(index) : 16u;
    }

private:
    bool NoNonHexDigitAmong(std::size_t firstDigit, std::size_t count) const noexcept;
    std::uint8_t DigitValue(std::size_t index) const noexcept;

    // Room for the bytes, kept from answer to answer and never filled beforehand.
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t byteCount_ = 0;
    std::size_t digitCount_ = 0;
    // Positions of the digits that were not hexadecimal, and of the lower-case ones: both
    // empty for an answer in the driver's own form.
    std::vector<std::uint32_t> nonHexDigits_;
    std::vector<std::uint32_t> lowerCaseDigits_;
};

}  // namespace velmora
