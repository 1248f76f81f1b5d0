// The record that the module signs for a sale: date, time, a short text, the digest of the
// item list and the totals per rate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result_code.h"
#include "codec/bytes.h"
#include "codec/sha1.h"
#include "transaction/rates_and_items.h"
#include "transaction/transaction.h"

namespace velmora {

// One Lc byte states the length of the command data.
inline constexpr std::size_t kMaxTransactionRecordBytes = 255;

// A record's fields, or a group's, built in place: no memory of their own.
using RecordBytes = FixedBytes<kMaxTransactionRecordBytes>;

// The record of one transaction: at most 255 bytes.
class TransactionRecord {
public:
    ByteView Bytes() const noexcept { return bytes_.View(); }
    // Tag, length and value at the record's end. A field that would take the record beyond
    // 255 bytes is not written: ConversionFailure.
    void AppendField(std::uint8_t tag, ByteView value);

private:
    RecordBytes bytes_;
};

// CD, CE and C6 from the host's texts: RC_OK, RC_BAD_DATE, RC_BAD_CLOCK or RC_MISSING_TEXT.
ResultCode AppendDateTimeAndText(TransactionRecord& record, const TransactionTexts& texts);
// C7 with the item digest, C8 03 D2, and C9 / CA for the flags that are on.
void AppendDigestAndFlags(TransactionRecord& record, const Sha1& itemDigest, std::string_view flagC9,
                          std::string_view flagCA);

struct SaleTotals {
    std::array<RateSlotValues, kRateSlotCount> slots{};  // slot k at index k - 1
    std::array<bool, kRateSlotCount> marked{};
};

// D7, the rate groups E1 to E6 and the extra groups E7 and E8, as the module generation
// asks. ConversionFailure for a value that does not fit a 64-bit integer or a record that
// would grow beyond 255 bytes; the fields written before it stay.
void AppendSaleTotals(TransactionRecord& record, const SaleTotals& totals, std::int32_t generation);

// A whole number in decimal, in place: "-" and at most 19 digits.
class DecimalText {
public:
    explicit DecimalText(std::int64_t value) noexcept {
        char reversed[20];
        std::size_t count = 0;
        // Negated as unsigned: the smallest 64-bit value has no positive counterpart.
        std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        do {
            reversed[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) text_[size_++] = '-';
        while (count > 0) text_[size_++] = reversed[--count];
    }
    std::string_view View() const noexcept { return {text_, size_}; }

private:
    char text_[21];
    std::size_t size_ = 0;
};

// A slot value rounded with halves away from zero. ConversionFailure when it does not fit a
// 64-bit integer (huge, infinite, NaN).
std::int64_t RoundedAmount(double value);
// The same in decimal.
std::string AmountText(double value);

// The rate in hundredths of a percent with two decimals: 0.19 gives "19.00", 0.055 "5.50",
// 0.0005 ".05", 0 ".0". ConversionFailure when rate x 10000 does not fit a 64-bit integer.
struct RateDigits {
    char text[24];
    std::size_t size = 0;
    std::string_view View() const noexcept { return {text, size}; }
};
RateDigits RateDigitsOf(double rate);
std::string RateText(double rate);

}  // namespace velmora
