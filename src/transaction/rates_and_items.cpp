#include "transaction/rates_and_items.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "base/failure_guard.h"
#include "base/conversion_failure.h"
#include "codec/host_text.h"
#include "codec/packed_decimal.h"
#include "codec/text_encodings.h"
#include "codec/tlv_writer.h"
#include "info/module_information.h"
#include "transaction/number_text.h"

namespace velmora {

namespace {

constexpr std::uint8_t kTagQuantity = 0xA0;
constexpr std::uint8_t kTagShortText = 0xA1;
constexpr std::uint8_t kTagText = 0xA2;
constexpr std::uint8_t kTagFlagAA = 0xAA;
constexpr std::uint8_t kTagFlagAB = 0xAB;
constexpr std::uint8_t kTagMarked = 0xAC;
constexpr std::uint8_t kTagFirstAmount = 0xB1;

constexpr std::size_t kMaxQuantityLength = 16;
constexpr std::size_t kMaxShortTextLength = 8;
// Slots 1 to 6 carry VAT and leave B fields; slots 7 and 8 are booked only.
constexpr int kVatSlotCount = 6;

// The packed rate of the transaction record holds four digits of hundredths of a percent.
constexpr double kMostRateHundredths = 9999;

bool IsSlot(int slot) { return slot >= 1 && slot <= kRateSlotCount; }

// Rounded as the transaction record rounds it, so that both agree on every tie. NaN fails.
bool RateFitsRecord(double rate) {
    const double hundredths = RateHundredths(rate);
    return hundredths >= 0 && hundredths <= kMostRateHundredths;
}

// Only an optional "-" and decimal digits reach the module as a packed amount.
std::int32_t ReadAmount(std::string_view text) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    if (digits.empty()) throw ConversionFailure("amount without digits");
    std::int64_t magnitude = 0;
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (char c : digits) {
        if (c < '0' || c > '9') throw ConversionFailure("amount is not a whole decimal number");
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) throw ConversionFailure("amount beyond 32 bits");
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) throw ConversionFailure("amount beyond 32 bits");
    return static_cast<std::int32_t>(value);
}

// The most bytes one item takes: A0 with 16 characters, A1 with 8, A2 with 16, AA, AB, AC,
// and six amounts of at most ten digits (six packed bytes).
constexpr std::size_t kMaxItemBytes = (2 + 16) + (2 + 8) + (2 + 16) + 3 * 2 + 6 * (2 + 6);

// One item's fields, built in place and added to the item list in one go.
class ItemFields {
public:
    void AddTo(Bytes& itemList) const { itemList.insert(itemList.end(), fields_.View().begin(), fields_.View().end()); }

    void Append(std::uint8_t tag, ByteView value) { AppendTlv(fields_, tag, value); }
    // A field whose value writeValue appends to the fields, returning its length.
    template <typename WriteValue>
    void AppendWith(std::uint8_t tag, WriteValue&& writeValue) {
        AppendTlvWith(fields_, tag, std::forward<WriteValue>(writeValue));
    }

private:
    FixedBytes<kMaxItemBytes> fields_;
};

void AccumulateAmount(RateSlot& slot, std::int32_t amountValue, bool net, bool marked, std::int32_t generation) {
    const double amount = amountValue;
    RateSlotValues& s = slot.values;
    const double tax = net ? amount * s.rate : amount * slot.grossTaxShare;
    s.tax += tax;
    s.total += amount;
    if (amount <= 0) s.negativeTotal -= amount;
    if (marked) {
        s.markedTotal += amount;
        if (generation >= 2) slot.marked = true;
    }
}

}  // namespace

ResultCode SetRates(SaleState& sale, const std::array<std::string_view, 6>& rates, std::string_view net,
                    const NumberSeparators& separators) {
    sale.ratesSet = false;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        const std::optional<double> hundredths = ReadNumberText(rates[i], separators);
        if (!hundredths) return RC_BAD_RATES;
        const double rate = *hundredths / 10000.0;
        if (!RateFitsRecord(rate)) return RC_BAD_RATES;
        sale.rateTable[i] = rate;
    }
    sale.rateTable[6] = 0;
    sale.rateTable[7] = 0;
    sale.netPricing = IsFlagOn(net);
    ResetItems(sale);
    sale.ratesSet = true;
    return RC_OK;
}

namespace {

// QOR_ADD_ITEM's fields after the quantity, and the bookings of its amounts.
void AppendFieldsAndBook(SaleState& sale, const ItemTexts& item, std::string_view quantity, Module& module,
                         ItemFields& fields);

}  // namespace

ResultCode AddItem(SaleState& sale, const ItemTexts& item, const NumberSeparators& separators, Module& module) {
    std::string quantity;
    if (const ResultCode result = QuantityText(item.quantity, separators, quantity); result != RC_OK) return result;
    if (quantity.size() > kMaxQuantityLength) return RC_BAD_QUANTITY;

    ItemFields fields;
    try {
        AppendFieldsAndBook(sale, item, quantity, module, fields);
    } catch (...) {
        // An amount that does not convert ends the item: the fields before it stay.
        fields.AddTo(sale.itemList);
        throw;
    }
    fields.AddTo(sale.itemList);
    return RC_OK;
}

namespace {

void AppendFieldsAndBook(SaleState& sale, const ItemTexts& item, std::string_view quantity, Module& module,
                         ItemFields& fields) {
    using Out = FixedBytes<kMaxItemBytes>;
    const bool marked = !item.amounts[6].empty();
    fields.Append(kTagQuantity, AsBytes(quantity));
    if (!item.shortText.empty()) {
        fields.AppendWith(kTagShortText, [&](Out& out) { return AppendFilteredText(out, item.shortText, kMaxShortTextLength); });
    }
    fields.AppendWith(kTagText, [&](Out& out) { return AppendFilteredText(out, item.text); });
    if (IsFlagOn(item.flagAA)) fields.Append(kTagFlagAA, ByteView{});
    if (IsFlagOn(item.flagAB)) fields.Append(kTagFlagAB, ByteView{});
    std::int32_t generation = module.Generation();
    if (marked) {
        // The generation decides the AC field and the marked totals. A failed read leaves
        // them out; the item is added all the same, and the sale refused when it is signed.
        // Exhausted memory ends the item.
        if (generation == 0) {
            const ResultCode read = RunGuarded(RC_BAD_RESPONSE, [&] { return module.ReadInformation(); });
            if (read == RC_OUT_OF_MEMORY) throw std::bad_alloc();
            if (read != RC_OK && sale.failedGenerationRead == RC_OK) sale.failedGenerationRead = read;
            generation = module.Generation();
        }
        if (generation >= 2) fields.Append(kTagMarked, ByteView{});
    }

    for (int slot = 1; slot <= kRateSlotCount; ++slot) {
        const std::string_view amount = item.amounts[static_cast<std::size_t>(slot - 1)];
        // Zero and empty amounts leave no trace.
        if (amount.empty()) continue;
        const std::int32_t value = ReadAmount(amount);
        if (value == 0) continue;
        if (slot <= kVatSlotCount) {
            fields.AppendWith(static_cast<std::uint8_t>(kTagFirstAmount + slot - 1),
                              [&](Out& out) { return AppendPackedAmount(out, amount); });
        }
        AccumulateAmount(sale.slots[static_cast<std::size_t>(slot - 1)], value, sale.netPricing, marked, generation);
    }
}

}  // namespace

void ResetItems(SaleState& sale) noexcept {
    sale.itemList.clear();
    sale.failedGenerationRead = RC_OK;
    for (std::size_t i = 0; i < sale.slots.size(); ++i) {
        const double rate = sale.rateTable[i];
        sale.slots[i] = RateSlot{.values = {.rate = rate}, .grossTaxShare = 1.0 - 1.0 / (1.0 + rate)};
    }
}

double RateHundredths(double rate) { return RoundHalfEven(rate * 10000.0); }

RateSlotValues ReadRateSlot(const SaleState& sale, int slot) noexcept {
    if (!IsSlot(slot)) return {};
    return sale.slots[static_cast<std::size_t>(slot - 1)].values;
}

bool SlotMarked(const SaleState& sale, int slot) noexcept {
    return IsSlot(slot) && sale.slots[static_cast<std::size_t>(slot - 1)].marked;
}

}  // namespace velmora
