#include "report/report_decoder.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "base/records.h"
#include "card/apdu_text.h"
#include "codec/bytes.h"
#include "base/conversion_failure.h"
#include "codec/packed_decimal.h"
#include "codec/text_encodings.h"
#include "transaction/receipt_texts.h"

namespace velmora {
namespace {

constexpr std::uint8_t kRateGroupsAbove = 0xE0;  // rate groups are E1 to E6
constexpr std::uint8_t kRateGroupsBelow = 0xE7;
constexpr std::uint8_t kFixedGroups[] = {0xE7, 0xE8, 0xE9};
constexpr std::uint8_t kOptionalNumbers[] = {0xD2, 0xD3, 0xCB};
constexpr std::uint8_t kSecondAmountTag = 0xD9;
constexpr std::uint8_t kOverflowTag = 0xDD;
constexpr std::uint8_t kRateChangeTag = 0xDE;

std::string UpperHex(std::uint8_t byte) { return BytesToCompactHex(ByteView(&byte, 1)); }

// Spaces are dropped; every pair of the remaining characters is one byte, a lone last
// character is ignored.
Bytes AnswerBytes(std::string_view answer) {
    const std::string digits = StripSpaces(answer);
    Bytes bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        const std::uint8_t high = HexDigitValue(digits[i]);
        const std::uint8_t low = HexDigitValue(digits[i + 1]);
        if (high == kNotHexDigit || low == kNotHexDigit) {
            throw ConversionFailure("report answer holds a character that is not hexadecimal");
        }
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

// Reads the answer by position. Tests for an optional tag find nothing at the end; every
// other read needs its bytes to be there, so an answer cut inside an element fails instead
// of being read past its end.
class AnswerReader {
public:
    explicit AnswerReader(Bytes bytes) : bytes_(std::move(bytes)) {}

    bool AtEnd() const noexcept { return position_ >= bytes_.size(); }
    bool NextIs(std::uint8_t tag) const noexcept { return !AtEnd() && bytes_[position_] == tag; }
    bool NextIsRateGroup() const noexcept {
        return !AtEnd() && bytes_[position_] > kRateGroupsAbove && bytes_[position_] < kRateGroupsBelow;
    }

    void Skip(std::size_t count) {
        Require(count);
        position_ += count;
    }

    // A mark is its tag and a length byte that is never read, so the answer may end right
    // after the tag.
    void SkipMark() noexcept { position_ = std::min(position_ + 2, bytes_.size()); }

    std::uint8_t ReadByte() {
        Require(1);
        return bytes_[position_++];
    }

    ByteView ReadValue(std::size_t length) {
        Require(length);
        const ByteView value = ByteView(bytes_).subspan(position_, length);
        position_ += length;
        return value;
    }

    // Tag (not compared), length byte, value.
    ByteView ReadElement() {
        Skip(1);
        return ReadValue(ReadByte());
    }

private:
    void Require(std::size_t count) const {
        if (count > bytes_.size() - position_) {
            throw ConversionFailure("report answer ends inside an element");
        }
    }

    Bytes bytes_;
    std::size_t position_ = 0;
};

void DecodeRateGroup(AnswerReader& reader, Records& records) {
    const std::string group = UpperHex(reader.ReadByte());
    reader.Skip(1);  // group length: the elements are read by position
    records.AppendRecord(group + "D8", UnpackSignedAmount(reader.ReadElement()));
    if (reader.NextIs(kSecondAmountTag)) {
        records.AppendRecord(group + "D9", UnpackSignedAmount(reader.ReadElement()));
    }
    records.AppendRecord(group + "DB", UnpackDigits(reader.ReadElement()));
    if (reader.NextIs(kOverflowTag)) {
        reader.SkipMark();
        records.AppendRecord(group + "DD", "overflow");
    }
    if (reader.NextIs(kRateChangeTag)) {
        reader.SkipMark();
        records.AppendRecord(group + "DE", "vatChange");
    }
}

void DecodeFixedGroup(AnswerReader& reader, std::uint8_t tag, Records& records) {
    const std::string group = UpperHex(tag);
    reader.Skip(2);  // group tag and length
    records.AppendRecord(group + "D8", UnpackSignedAmount(reader.ReadElement()));
    records.AppendRecord(group + "DC", BigEndianToDecimalText(reader.ReadElement()));
    if (reader.NextIs(kOverflowTag)) {
        reader.SkipMark();
        records.AppendRecord(group + "DD", "overflow");
    }
}

}  // namespace

void DecodeReportResponse(std::string_view answer, Records& records) {
    AnswerReader reader(AnswerBytes(answer));

    // The first element is taken as three bytes whatever its length byte says.
    reader.Skip(2);
    records.AppendRecord("C0", UpperHex(reader.ReadByte()));
    records.AppendRecord("C4", BytesAsRecordText(reader.ReadElement()));
    records.AppendRecord("C5", BytesToDecimalText(reader.ReadElement()));
    records.AppendRecord("CC", BytesToDecimalText(reader.ReadElement()));
    for (const std::uint8_t tag : kOptionalNumbers) {
        if (reader.NextIs(tag)) records.AppendRecord(UpperHex(tag), BytesToDecimalText(reader.ReadElement()));
    }

    // Rate groups come in the order they stand, any tag, repeats included.
    while (reader.NextIsRateGroup()) DecodeRateGroup(reader, records);

    for (const std::uint8_t tag : kFixedGroups) {
        if (reader.NextIs(tag)) DecodeFixedGroup(reader, tag, records);
    }

    // Whatever follows is taken as the signature element; a length of 0 gives no record.
    if (!reader.AtEnd()) AppendSignatureRecord(records, reader.ReadElement());
}

}  // namespace velmora
