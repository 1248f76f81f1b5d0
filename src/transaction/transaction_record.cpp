#include "transaction/transaction_record.h"

#include <cmath>

#include "codec/host_text.h"
#include "base/conversion_failure.h"
#include "codec/packed_decimal.h"
#include "codec/text_encodings.h"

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

// Ties to even by hand: the host may have changed the floating-point rounding mode.
long double RoundTiesToEven(long double value) {
    const long double below = std::floor(value);
    const long double fraction = value - below;
    if (fraction > 0.5L) return below + 1;
    if (fraction < 0.5L) return below;
    return std::fmod(below, 2.0L) == 0 ? below : below + 1;
}

// A sub-field whose value is the packed amount, written in place.
void AppendAmountSubField(RecordBytes& group, std::uint8_t tag, std::string_view amountText) {
    group.push_back(tag);
    const std::size_t lengthAt = group.size();
    group.push_back(0);
    group[lengthAt] = static_cast<std::uint8_t>(AppendPackedAmount(group, amountText));
}

void AppendSubField(RecordBytes& group, std::uint8_t tag, ByteView value) {
    group.push_back(tag);
    group.push_back(static_cast<std::uint8_t>(value.size()));
    group.append(value);
}

void AppendRateGroup(TransactionRecord& record, int slotNumber, const RateSlotValues& slot, bool withMarkedTotal) {
    const std::string total = AmountText(slot.total);
    const std::string negative = AmountText(slot.negativeTotal);
    if (total == "0" && negative == "0") return;
    RecordBytes group;
    AppendAmountSubField(group, kTagTotal, total);
    if (negative != "0") AppendAmountSubField(group, kTagNegativeTotal, negative);
    AppendAmountSubField(group, kTagTax, AmountText(slot.tax));
    AppendSubField(group, kTagRate, PackRateInPlace(RateText(slot.rate)).View());
    if (withMarkedTotal) AppendAmountSubField(group, kTagMarkedTotal, AmountText(slot.markedTotal));
    record.AppendField(static_cast<std::uint8_t>(kTagFirstRateGroup + slotNumber - 1), group.View());
}

void AppendExtraGroup(TransactionRecord& record, std::uint8_t tag, double slotTotal) {
    const std::string total = AmountText(slotTotal);
    if (total == "0") return;
    RecordBytes group;
    AppendAmountSubField(group, kTagTotal, total);
    record.AppendField(tag, group.View());
}

}  // namespace

void TransactionRecord::AppendField(std::uint8_t tag, ByteView value) {
    if (bytes_.size() + 2 + value.size() > kMaxTransactionRecordBytes) {
        throw ConversionFailure("the transaction record would exceed 255 bytes");
    }
    AppendSubField(bytes_, tag, value);
}

ResultCode AppendDateTimeAndText(TransactionRecord& record, const TransactionTexts& texts) {
    // The year is taken as it stands; only month, day, hour and minute are padded.
    std::string date(texts.year);
    date.append(PadLeftZeros(texts.month, 2)).append(PadLeftZeros(texts.day, 2));
    const Bytes packedDate = PackDigitPairs(date);
    if (packedDate.size() != 4) return RC_BAD_DATE;
    record.AppendField(kTagDate, packedDate);

    const std::string time = PadLeftZeros(texts.hour, 2) + PadLeftZeros(texts.minute, 2);
    const Bytes packedTime = PackDigitPairs(time);
    if (packedTime.size() != 2) return RC_BAD_CLOCK;
    record.AppendField(kTagTime, packedTime);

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

std::string AmountText(double value) {
    return std::to_string(static_cast<long long>(
        ToInt64(RoundHalfAway(value), "a slot total does not fit a 64-bit integer")));
}

std::string RateText(double rate) {
    const long double scaled = static_cast<long double>(rate) * 10000;
    const char* const tooLarge = "a rate does not fit a 64-bit integer";
    const std::int64_t hundredths = ToInt64(RoundTiesToEven(ToRange(scaled, tooLarge)), tooLarge);
    std::string text = std::to_string(static_cast<long long>(hundredths));
    // Below 0.10 % the single digit is hundredths: 0.05 % must not pack as 0.50 %.
    if (hundredths > 0 && hundredths < 10) text.insert(0, 1, '0');
    if (text.size() <= 2) return "." + text;
    text.insert(text.size() - 2, 1, '.');
    return text;
}

}  // namespace velmora
