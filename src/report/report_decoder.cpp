#include "report/report_decoder.h"

#include <cstdint>
#include <cstring>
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

// Records laid out in a buffer of their own and handed to the host's records a few thousand
// characters at a time: a report answer makes hundreds of short records.
class RecordLines {
public:
    explicit RecordLines(Records& records) noexcept : records_(records) {}

    // "tag;" with room after it for valueRoom characters; returns where the value goes.
    char* Start(std::string_view tag, std::size_t valueRoom) {
        if (used_ + tag.size() + valueRoom + 2 > sizeof buffer_) Flush();
        char* out = buffer_ + used_;
        std::memcpy(out, tag.data(), tag.size());
        out[tag.size()] = ';';
        return out + tag.size() + 1;
    }
    void Finish(char* valueEnd) noexcept {
        *valueEnd++ = '\n';
        used_ = static_cast<std::size_t>(valueEnd - buffer_);
    }
    void Add(std::string_view tag, std::string_view value) {
        char* out = Start(tag, value.size());
        std::memcpy(out, value.data(), value.size());
        Finish(out + value.size());
    }
    void Flush() {
        records_.AppendLaidOutRecord(std::string_view(buffer_, used_));
        used_ = 0;
    }

private:
    Records& records_;
    char buffer_[4096];  // more than the longest record: a 255-byte value, unpacked
    std::size_t used_ = 0;
};

// The answer's bytes are read by position, whole bytes only: every element's bytes must be
// there, so an answer cut inside an element fails instead of being read past its end.
class ReportReader {
public:
    ReportReader(const HexAnswer& answer, RecordLines& lines) noexcept
        : answer_(answer), reader_(answer, TlvReader::LoneDigit::Ignored), lines_(lines) {}

    TlvReader& Reader() noexcept { return reader_; }
    ByteView ReadElement() { return answer_.BytesOf(reader_.ReadElement()); }

    void AddAmount(std::string_view tag) {
        const ByteView value = ReadElement();
        lines_.Finish(WriteUnpackedAmount(lines_.Start(tag, 1 + 2 * value.size()), value));
    }
    void AddDigits(std::string_view tag) {
        const ByteView value = ReadElement();
        lines_.Finish(WriteUnpackedDigits(lines_.Start(tag, 4 + 2 * value.size()), value));
    }
    void AddNumber(std::string_view tag) { lines_.Add(tag, BytesToDecimalText(ReadElement())); }
    // A mark is its tag and a length byte that is never read, so the answer may end right
    // after the tag.
    void AddMark(std::uint8_t group, std::uint8_t tag, std::string_view subTag, std::string_view value) {
        if (!reader_.NextIs(tag)) return;
        reader_.SkipAtMost(2);
        lines_.Add(Tag(group, subTag), value);
    }

private:
    const HexAnswer& answer_;
    TlvReader reader_;
    RecordLines& lines_;
};

void DecodeRateGroup(ReportReader& report) {
    const std::uint8_t group = report.Reader().ReadByte();
    report.Reader().Skip(1);  // group length: the elements are read by position
    report.AddAmount(Tag(group, "D8"));
    if (report.Reader().NextIs(kSecondAmountTag)) report.AddAmount(Tag(group, "D9"));
    report.AddDigits(Tag(group, "DB"));
    report.AddMark(group, kOverflowTag, "DD", "overflow");
    report.AddMark(group, kRateChangeTag, "DE", "vatChange");
}

void DecodeFixedGroup(ReportReader& report, std::uint8_t group, RecordLines& lines) {
    report.Reader().Skip(2);  // group tag and length
    report.AddAmount(Tag(group, "D8"));
    lines.Add(Tag(group, "DC"), BigEndianToDecimalText(report.ReadElement()));
    report.AddMark(group, kOverflowTag, "DD", "overflow");
}

void DecodeRecords(const HexAnswer& answer, RecordLines& lines, Records& records) {
    ReportReader report(answer, lines);
    TlvReader& reader = report.Reader();

    // The first element is taken as three bytes whatever its length byte says.
    reader.Skip(2);
    lines.Add("C0", Tag(reader.ReadByte()));
    lines.Add("C4", BytesAsRecordText(report.ReadElement()));
    report.AddNumber("C5");
    report.AddNumber("CC");
    for (const std::uint8_t tag : kOptionalNumbers) {
        if (reader.NextIs(tag)) report.AddNumber(Tag(tag));
    }

    // Rate groups come in the order they stand, any tag, repeats included.
    while (reader.NextIsBetween(kRateGroupsAbove, kRateGroupsBelow)) DecodeRateGroup(report);

    for (const std::uint8_t tag : kFixedGroups) {
        if (reader.NextIs(tag)) DecodeFixedGroup(report, tag, lines);
    }

    // Whatever follows is taken as the signature element; a length of 0 gives no record.
    if (!reader.AtEnd()) {
        const ByteView signature = report.ReadElement();
        lines.Flush();
        AppendSignatureRecord(records, signature);
    }
}

}  // namespace

void DecodeReportResponse(const HexAnswer& answer, Records& records) {
    // Every pair of digits is one byte, a lone last digit is ignored.
    if (!answer.AllHex(0, answer.DigitCount() / 2 * 2)) {
        throw ConversionFailure("report answer holds a character that is not hexadecimal");
    }
    // The records decoded before a failure still reach the host.
    RecordLines lines(records);
    try {
        DecodeRecords(answer, lines, records);
    } catch (...) {
        lines.Flush();
        throw;
    }
    lines.Flush();
}

}  // namespace velmora
