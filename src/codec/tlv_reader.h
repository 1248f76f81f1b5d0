// Reads the module's answers as tag, length, value elements, by position. A read that needs
// digits fails (ConversionFailure) when the answer ends before them: nothing is ever read
// past the answer's end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/hex_answer.h"

namespace velmora {

class TlvReader {
public:
    enum class LoneDigit { Counts, Ignored };

    // Ignored: a lone last digit is not part of the answer (the report answer is read in
    // whole bytes only).
    explicit TlvReader(const HexAnswer& answer, LoneDigit loneDigit = LoneDigit::Counts) noexcept
        : answer_(answer),
          end_(loneDigit == LoneDigit::Ignored ? answer.DigitCount() / 2 * 2 : answer.DigitCount()) {}

    bool AtEnd() const noexcept { return position_ >= end_; }
    // Whether the next byte is there and is tag.
    bool NextIs(std::uint8_t tag) const noexcept { return position_ + 2 <= end_ && PeekByte() == tag; }
    // Whether the next byte is there and lies strictly between above and below.
    bool NextIsBetween(std::uint8_t above, std::uint8_t below) const noexcept {
        return position_ + 2 <= end_ && PeekByte() > above && PeekByte() < below;
    }

    // byteCount bytes, whatever their digits.
    void Skip(std::size_t byteCount) {
        Require(2 * byteCount);
        position_ += 2 * byteCount;
    }
    // At most byteCount bytes: the answer may end inside them.
    void SkipAtMost(std::size_t byteCount) noexcept { position_ = std::min(position_ + 2 * byteCount, end_); }
    // One byte of two hexadecimal digits.
    std::uint8_t ReadByte() {
        Require(2);
        if (!answer_.AllHex(position_, 2)) ThrowNotHex();
        const std::uint8_t byte = PeekByte();
        position_ += 2;
        return byte;
    }
    // Exactly byteCount bytes.
    AnswerSpan ReadValue(std::size_t byteCount) {
        Require(2 * byteCount);
        return ReadValueAtMost(byteCount);
    }
    // Up to byteCount bytes: a value may be cut short by the end of the answer.
    AnswerSpan ReadValueAtMost(std::size_t byteCount) noexcept {
        const std::size_t count = std::min(2 * byteCount, Remaining());
        const AnswerSpan span{position_, count};
        position_ += count;
        return span;
    }
    // Tag (skipped, never compared), length byte, then up to that many bytes of value.
    AnswerSpan ReadField() {
        Skip(1);
        return ReadValueAtMost(ReadByte());
    }
    // Tag (skipped), length byte, then exactly that many bytes of value.
    AnswerSpan ReadElement() {
        Skip(1);
        return ReadValue(ReadByte());
    }

private:
    std::size_t Remaining() const noexcept { return position_ < end_ ? end_ - position_ : 0; }
    void Require(std::size_t digitCount) const {
        if (digitCount > Remaining()) ThrowTooShort();
    }
    [[noreturn]] static void ThrowTooShort();
    [[noreturn]] static void ThrowNotHex();
    std::uint8_t PeekByte() const noexcept { return answer_.Bytes()[position_ / 2]; }

    const HexAnswer& answer_;
    std::size_t position_ = 0;  // in digits
    std::size_t end_ = 0;
};

}  // namespace velmora
