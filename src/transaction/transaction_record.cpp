#include "transaction/transaction_record.h"

#include <algorithm>
#include <initializer_list>

#include "codec/host_text.h"
#include "base/conversion_failure.h"
#include "codec/packed_decimal.h"
#include "codec/text_encodings.h"
#include "codec/tlv_writer.h"

namespace velmora {
namespace {

constexpr std::uint8_t kTagDate = 0xCD;
constexpr std::uint8_t kTagTime = 0xCE;
constexpr std::uint8_t kTagText = 0xC6;
constexpr std::uint8_t kTagItemDigest = 0xC7;
constexpr std::uint8_t kTagC8 = 0xC8;
constexpr std::uint8_t kTagFlagC9 = 0xC9;
constexpr std::uint8_t kTagFlagCA = 0xCA;
constexpr std::uint8_t kTagSlot8Used = 0xD7;
constexpr std::uint8_t kTagFirstRateGroup = 0xE1;
constexpr std::uint8_t kTagSlot7Group = 0xE7;
constexpr std::uint8_t kTagSlot8Group = 0xE8;
constexpr std::uint8_t kTagTotal = 0xD8;
constexpr std::uint8_t kTagNegativeTotal = 0xD9;
constexpr std::uint8_t kTagTax = 0xDA;
constexpr std::uint8_t kTagRate = 0xDB;
constexpr std::uint8_t kTagMarkedTotal = 0xD6;

// The number 978, which the module expects in every transaction.
constexpr std::array<std::uint8_t, 2> kC8Value = {0x03, 0xD2};

// 2^63 is exact in every floating-point type.
constexpr long double kTwoPow63 = 9223372036854775808.0L;

// NaN fails both comparisons.
long double ToRange(long double value, const char* what) {
    if (!(value >= -kTwoPow63 && value < kTwoPow63)) throw ConversionFailure(what);
    return value;
}

std::int64_t ToInt64(long double whole, const char* what) {
    return static_cast<std::int64_t>(ToRange(whole, what));
}

// A date or time text: the first part as it stands, the others filled to two characters
// with "0" in front; laid out only when it has at most capacity characters.
class DigitText {
public:
    DigitText(std::initializer_list<std::string_view> parts, std::size_t capacity) noexcept {
        bool first = true;
        for (const std::string_view part : parts) {
            size_ += first ? part.size() : std::max<std::size_t>(part.size(), 2);
            first = false;
        }
        if (size_ > capacity || size_ > sizeof text_) return;
        std::size_t at = 0;
        first = true;
        for (const std::string_view part : parts) {
            if (!first) {
                for (std::size_t fill = part.size(); fill < 2; ++fill) text_[at++] = '0';
            }
            first = false;
            for (const char c : part) text_[at++] = c;
        }
    }
    std::size_t Size() const noexcept { return size_; }
    std::string_view View() const noexcept { return {text_, size_}; }

private:
    char text_[8] = {};
    std::size_t size_ = 0;
};

// A sub-field whose value is the packed amount, written in place.
void AppendAmountSubField(RecordBytes& group, std::uint8_t tag, std::string_view amountText) {
    AppendTlvWith(group, tag, [&](RecordBytes& out) { return AppendPackedAmount(out, amountText); });
}

void AppendRateGroup(TransactionRecord& record, int slotNumber, const RateSlotValues& slot, bool withMarkedTotal) {
    const std::int64_t total = RoundedAmount(slot.total);
    const std::int64_t negative = RoundedAmount(slot.negativeTotal);
    if (total == 0 && negative == 0) return;
    RecordBytes group;
    AppendAmountSubField(group, kTagTotal, DecimalText(total).View());
    if (negative != 0) AppendAmountSubField(group, kTagNegativeTotal, DecimalText(negative).View());
    AppendAmountSubField(group, kTagTax, DecimalText(RoundedAmount(slot.tax)).View());
    AppendTlv(group, kTagRate, PackRateInPlace(RateDigitsOf(slot.rate).View()).View());
    if (withMarkedTotal) AppendAmountSubField(group, kTagMarkedTotal, DecimalText(RoundedAmount(slot.markedTotal)).View());
    record.AppendField(static_cast<std::uint8_t>(kTagFirstRateGroup + slotNumber - 1), group.View());
}

void AppendExtraGroup(TransactionRecord& record, std::uint8_t tag, double slotTotal) {
    const std::int64_t total = RoundedAmount(slotTotal);
    if (total == 0) return;
    RecordBytes group;
    AppendAmountSubField(group, kTagTotal, DecimalText(total).View());
    record.AppendField(tag, group.View());
}

}  // namespace

void TransactionRecord::AppendField(std::uint8_t tag, ByteView value) {
    if (bytes_.size() + 2 + value.size() > kMaxTransactionRecordBytes) {
        throw ConversionFailure("the transaction record would exceed 255 bytes");
    }
    AppendTlv(bytes_, tag, value);
}

ResultCode AppendDateTimeAndText(TransactionRecord& record, const TransactionTexts& texts) {
    // The year is taken as it stands; only month, day, hour and minute are padded. The date
    // packs into four bytes only as seven or eight characters, the time into two as three or four.
    const DigitText date({texts.year, texts.month, texts.day}, 8);
    if (date.Size() < 7 || date.Size() > 8) return RC_BAD_DATE;
    FixedBytes<4> packedDate;
    AppendDigitPairs(packedDate, date.View());
    record.AppendField(kTagDate, packedDate.View());

    const DigitText time({"", texts.hour, texts.minute}, 4);
    if (time.Size() < 3 || time.Size() > 4) return RC_BAD_CLOCK;
    FixedBytes<2> packedTime;
    AppendDigitPairs(packedTime, time.View());
    record.AppendField(kTagTime, packedTime.View());

    if (texts.text.empty()) return RC_MISSING_TEXT;
    FixedBytes<kFilteredTextLength> filtered;
    if (AppendFilteredText(filtered, texts.text) == 0) return RC_MISSING_TEXT;
    record.AppendField(kTagText, filtered.View());
    return RC_OK;
}

void AppendDigestAndFlags(TransactionRecord& record, const Sha1& itemDigest, std::string_view flagC9,
                          std::string_view flagCA) {
    record.AppendField(kTagItemDigest, itemDigest);
    record.AppendField(kTagC8, kC8Value);
    if (IsFlagOn(flagC9)) record.AppendField(kTagFlagC9, {});
    if (IsFlagOn(flagCA)) record.AppendField(kTagFlagCA, {});
}

void AppendSaleTotals(TransactionRecord& record, const SaleTotals& totals, std::int32_t generation) {
    const RateSlotValues& slot8 = totals.slots[7];
    if (generation >= 2 && (slot8.total != 0 || slot8.negativeTotal != 0)) {
        record.AppendField(kTagSlot8Used, {});
    }
    for (int slotNumber = 1; slotNumber <= 6; ++slotNumber) {
        const bool withMarkedTotal = generation >= 2 && totals.marked[slotNumber - 1];
        AppendRateGroup(record, slotNumber, totals.slots[slotNumber - 1], withMarkedTotal);
    }
    if (generation == 1) {
        AppendExtraGroup(record, kTagSlot7Group, totals.slots[6].total);
        AppendExtraGroup(record, kTagSlot8Group, totals.slots[7].total);
    }
}

std::int64_t RoundedAmount(double value) {
    // Below 2^52 every step of the rounding is exact in double precision already.
    if (value > -0x1p52 && value < 0x1p52) {
        const auto whole = static_cast<std::int64_t>(value);
        return whole + static_cast<std::int64_t>(2.0 * (value - static_cast<double>(whole)));
    }
    return ToInt64(RoundHalfAway(value), "a slot total does not fit a 64-bit integer");
}

std::string AmountText(double value) { return std::string(DecimalText(RoundedAmount(value)).View()); }

RateDigits RateDigitsOf(double rate) {
    const std::int64_t hundredths = ToInt64(RateHundredths(rate), "a rate does not fit a 64-bit integer");
    const DecimalText digits(hundredths);
    RateDigits text;
    const std::string_view whole = digits.View();
    // Below 0.10 % the single digit is hundredths: 0.05 % must not pack as 0.50 %.
    const bool underTenHundredths = hundredths > 0 && hundredths < 10;
    const std::size_t length = whole.size() + (underTenHundredths ? 1 : 0);
    std::size_t at = 0;
    const auto put = [&](char c) { text.text[at++] = c; };
    if (length <= 2) {
        put('.');
        if (underTenHundredths) put('0');
        for (const char c : whole) put(c);
    } else {
        for (std::size_t i = 0; i < whole.size(); ++i) {
            if (i == whole.size() - 2) put('.');
            put(whole[i]);
        }
    }
    text.size = at;
    return text;
}

std::string RateText(double rate) { return std::string(RateDigitsOf(rate).View()); }

}  // namespace velmora
