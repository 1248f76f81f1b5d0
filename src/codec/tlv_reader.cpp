#include "codec/tlv_reader.h"

#include <algorithm>

#include "base/conversion_failure.h"

namespace velmora {

TlvReader::TlvReader(const HexAnswer& answer, LoneDigit loneDigit) noexcept
    : answer_(answer),
      end_(loneDigit == LoneDigit::Ignored ? answer.DigitCount() / 2 * 2 : answer.DigitCount()) {}

void TlvReader::Require(std::size_t digitCount) const {
    if (digitCount > end_ - std::min(position_, end_)) throw ConversionFailure("the module's answer ends too early");
}

bool TlvReader::NextIs(std::uint8_t tag) const noexcept { return position_ + 2 <= end_ && PeekByte() == tag; }

bool TlvReader::NextIsBetween(std::uint8_t above, std::uint8_t below) const noexcept {
    return position_ + 2 <= end_ && PeekByte() > above && PeekByte() < below;
}

void TlvReader::Skip(std::size_t byteCount) {
    Require(2 * byteCount);
    position_ += 2 * byteCount;
}

void TlvReader::SkipAtMost(std::size_t byteCount) noexcept { position_ = std::min(position_ + 2 * byteCount, end_); }

std::uint8_t TlvReader::ReadByte() {
    Require(2);
    if (!answer_.AllHex(position_, 2)) throw ConversionFailure("a byte of the module's answer is not hexadecimal");
    const std::uint8_t byte = PeekByte();
    position_ += 2;
    return byte;
}

AnswerSpan TlvReader::ReadValue(std::size_t byteCount) {
    Require(2 * byteCount);
    return ReadValueAtMost(byteCount);
}

AnswerSpan TlvReader::ReadValueAtMost(std::size_t byteCount) noexcept {
    const std::size_t count = std::min(2 * byteCount, end_ - std::min(position_, end_));
    const AnswerSpan span{position_, count};
    position_ += count;
    return span;
}

AnswerSpan TlvReader::ReadField() {
    Skip(1);
    return ReadValueAtMost(ReadByte());
}

AnswerSpan TlvReader::ReadElement() {
    Skip(1);
    return ReadValue(ReadByte());
}

}  // namespace velmora
