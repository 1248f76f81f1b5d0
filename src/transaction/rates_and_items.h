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
};

// QOR_SET_USS, QOR_ADD_ITEM and QOR_RESET_ITEMS. A marked item asks the module for its
// generation, read through module when not known yet.
ResultCode SetRates(SaleState& sale, const std::array<std::string_view, 6>& rates, std::string_view net,
                    const NumberSeparators& separators);
ResultCode AddItem(SaleState& sale, const ItemTexts& item, const NumberSeparators& separators, Module& module);
// Empties the item list (its storage is kept for the next sale) and the slots, which take
// the current rates.
void ResetItems(SaleState& sale) noexcept;

// slot: 1 to 8.
RateSlotValues ReadRateSlot(const SaleState& sale, int slot) noexcept;
bool SlotMarked(const SaleState& sale, int slot) noexcept;

}  // namespace velmora
