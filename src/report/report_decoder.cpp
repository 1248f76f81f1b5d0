#include "report/report_decoder.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/conversion_failure.h"
#include "codec/packed_decimal.h"
#include "codec/receipt_texts.h"
#include "codec/text_encodings.h"
#include "codec/tlv_reader.h"

namespace velmora {
namespace {

constexpr std::uint8_t kRateGroupsAbove = 0xE0;  // rate groups are E1 to E6
constexpr std::uint8_t kRateGroupsBelow = 0xE7;
constexpr std::uint8_t kFixedGroups[] = {0xE7, 0xE8, 0xE9};
constexpr std::uint8_t kOptionalNumbers[] = {0xD2, 0xD3, 0xCB};
constexpr std::uint8_t kSecondAmountTag = 0xD9;
constexpr std::uint8_t kOverflowTag = 0xDD;
constexpr std::uint8_t kRateChangeTag = 0xDE;

// A record tag: a byte in two upper-case digits, and the sub-tag after a group's.
class Tag {
public:
    explicit Tag(std::uint8_t byte, std::string_view subTag = {}) noexcept {
        text_[0] = kDigits[byte >> 4];
        text_[1] = kDigits[byte & 0x0F];
        for (std::size_t i = 0; i < subTag.size() && i < 2; ++i) text_[2 + i] = subTag[i];
        size_ = 2 + (subTag.size() < 2 ? subTag.size() : 2);
    }
    operator std::string_view() const noexcept { return {text_, size_}; }

private:
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text_[4] = {};
    std::size_t size_ = 0;
};

// The answer's bytes are read by position, whole bytes only: every element's bytes must be
// there, so an answer cut inside an element fails instead of being read past its end.
class ReportReader {
public:
    explicit ReportReader(const HexAnswer& answer) : answer_(answer), reader_(answer, TlvReader::LoneDigit::Ignored) {}

    TlvReader& Reader() noexcept { return reader_; }
    ByteView ReadElement() { return answer_.BytesOf(reader_.ReadElement()); }

    void AppendAmount(Records& records, std::string_view tag) {
        const ByteView value = ReadElement();
        records.AppendRecordWith(tag, [&](std::string& text) { AppendUnpackedAmount(text, value); });
    }
    void AppendDigits(Records& records, std::string_view tag) {
        const ByteView value = ReadElement();
        records.AppendRecordWith(tag, [&](std::string& text) { AppendUnpackedDigits(text, value); });
    }
    // A mark is its tag and a length byte that is never read, so the answer may end right
    // after the tag.
    bool AppendMark(Records& records, std::uint8_t group, std::uint8_t tag, std::string_view subTag,
                    std::string_view value) {
        if (!reader_.NextIs(tag)) return false;
        reader_.SkipAtMost(2);
        records.AppendRecord(Tag(group, subTag), value);
        return true;
    }

private:
    const HexAnswer& answer_;
    TlvReader reader_;
};

void DecodeRateGroup(ReportReader& report, Records& records) {
    const std::uint8_t group = report.Reader().ReadByte();
    report.Reader().Skip(1);  // group length: the elements are read by position
    report.AppendAmount(records, Tag(group, "D8"));
    if (report.Reader().NextIs(kSecondAmountTag)) report.AppendAmount(records, Tag(group, "D9"));
    report.AppendDigits(records, Tag(group, "DB"));
    report.AppendMark(records, group, kOverflowTag, "DD", "overflow");
    report.AppendMark(records, group, kRateChangeTag, "DE", "vatChange");
}

void DecodeFixedGroup(ReportReader& report, std::uint8_t group, Records& records) {
    report.Reader().Skip(2);  // group tag and length
    report.AppendAmount(records, Tag(group, "D8"));
    records.AppendRecord(Tag(group, "DC"), BigEndianToDecimalText(report.ReadElement()));
    report.AppendMark(records, group, kOverflowTag, "DD", "overflow");
}

}  // namespace

void DecodeReportResponse(const HexAnswer& answer, Records& records) {
    // Every pair of digits is one byte, a lone last digit is ignored.
    if (!answer.AllHex(0, answer.DigitCount() / 2 * 2)) {
        throw ConversionFailure("report answer holds a character that is not hexadecimal");
    }
    ReportReader report(answer);
    TlvReader& reader = report.Reader();

    // The first element is taken as three bytes whatever its length byte says.
    reader.Skip(2);
    records.AppendRecord("C0", Tag(reader.ReadByte()));
    records.AppendRecord("C4", BytesAsRecordText(report.ReadElement()));
    records.AppendRecord("C5", BytesToDecimalText(report.ReadElement()));
    records.AppendRecord("CC", BytesToDecimalText(report.ReadElement()));
    for (const std::uint8_t tag : kOptionalNumbers) {
        if (reader.NextIs(tag)) records.AppendRecord(Tag(tag), BytesToDecimalText(report.ReadElement()));
    }

    // Rate groups come in the order they stand, any tag, repeats included.
    while (reader.NextIsBetween(kRateGroupsAbove, kRateGroupsBelow)) DecodeRateGroup(report, records);

    for (const std::uint8_t tag : kFixedGroups) {
        if (reader.NextIs(tag)) DecodeFixedGroup(report, tag, records);
    }

    // Whatever follows is taken as the signature element; a length of 0 gives no record.
    if (!reader.AtEnd()) AppendSignatureRecord(records, report.ReadElement());
}

}  // namespace velmora
