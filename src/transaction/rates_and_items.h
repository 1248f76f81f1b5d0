// VAT rates, the item list and the per-rate totals of the sale being built.
#pragma once

#include <array>
#include <string_view>

#include "base/result_code.h"
#include "codec/bytes.h"
#include "info/module_information.h"
#include "transaction/number_text.h"

namespace velmora {

struct ItemTexts {
    std::string_view quantity;
    std::string_view shortText;
    std::string_view text;
    std::string_view flagAA;
    std::string_view flagAB;
    std::array<std::string_view, 8> amounts;  // slots 1 to 8; amount 7 also marks the item
};

inline constexpr int kRateSlotCount = 8;

struct RateSlotValues {
    double total = 0;
    double negativeTotal = 0;
    double tax = 0;
    double rate = 0;
    double markedTotal = 0;
};

struct RateSlot {
    RateSlotValues values;
    bool marked = false;  // a marked item booked here on a second-generation module
    // The VAT share of a gross amount, 1 - 1 / (1 + rate), taken with the rate at a reset.
    double grossTaxShare = 0;
};

// The rates, and the items and totals of the sale being built since the last reset.
struct SaleState {
    std::array<double, kRateSlotCount> rateTable{};  // fractions: 0.2 is 20 %
    bool ratesSet = false;
    bool netPricing = false;
    std::array<RateSlot, kRateSlotCount> slots{};
    Bytes itemList;
    // The code of the first read of the module's generation that failed for a marked item of
    // these items: such an item lacks what its generation asks for, so the sale must not be
    // signed. RC_OK while none failed; emptied with the items.
    ResultCode failedGenerationRead = RC_OK;
};

// QOR_SET_USS, QOR_ADD_ITEM and QOR_RESET_ITEMS. A marked item asks the module for its
// generation, read through module when not known yet; a failed read does not change
// QOR_ADD_ITEM's result but stays with the items (failedGenerationRead).
ResultCode SetRates(SaleState& sale, const std::array<std::string_view, 6>& rates, std::string_view net,
                    const NumberSeparators& separators);
ResultCode AddItem(SaleState& sale, const ItemTexts& item, const NumberSeparators& separators, Module& module);
// Empties the item list (its storage is kept for the next sale), its failed read and the
// slots, which take the current rates.
void ResetItems(SaleState& sale) noexcept;

// The rate in hundredths of a percent as the transaction record writes it: rate x 10000 in
// double precision, rounded to the nearest whole number with ties to even. The same reading
// decides which rates QOR_SET_USS accepts.
double RateHundredths(double rate);

// slot: 1 to 8.
RateSlotValues ReadRateSlot(const SaleState& sale, int slot) noexcept;
bool SlotMarked(const SaleState& sale, int slot) noexcept;

}  // namespace velmora
