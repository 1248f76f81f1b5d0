// Reads the module's answers as tag, length, value elements, by position. A read that needs
// digits fails (ConversionFailure) when the answer ends before them: nothing is ever read
// past the answer's end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/hex_answer.h"

namespace velmora {

class TlvReader {
public:
    enum class LoneDigit { Counts, Ignored };

    // Ignored: a lone last digit is not part of the answer (the report answer is read in
    // whole bytes only).
    explicit TlvReader(const HexAnswer& answer, LoneDigit loneDigit = LoneDigit::Counts) noexcept;

    bool AtEnd() const noexcept { return position_ >= end_; }
    // Whether the next byte is there and is tag.
    bool NextIs(std::uint8_t tag) const noexcept;
    // Whether the next byte is there and lies strictly between above and below.
    bool NextIsBetween(std::uint8_t above, std::uint8_t below) const noexcept;

    // byteCount bytes, whatever their digits.
    void Skip(std::size_t byteCount);
    // At most byteCount bytes: the answer may end inside them.
    void SkipAtMost(std::size_t byteCount) noexcept;
    // One byte of two hexadecimal digits.
    std::uint8_t ReadByte();
    // Exactly byteCount bytes.
    AnswerSpan ReadValue(std::size_t byteCount);
    // Up to byteCount bytes: a value may be cut short by the end of the answer.
    AnswerSpan ReadValueAtMost(std::size_t byteCount) noexcept;
    // Tag (skipped, never compared), length byte, then up to that many bytes of value.
    AnswerSpan ReadField();
    // Tag (skipped), length byte, then exactly that many bytes of value.
    AnswerSpan ReadElement();

private:
    void Require(std::size_t digitCount) const;
    std::uint8_t PeekByte() const noexcept { return answer_.Bytes()[position_ / 2]; }

    const HexAnswer& answer_;
    std::size_t position_ = 0;  // in digits
    std::size_t end_ = 0;
};

}  // namespace velmora
