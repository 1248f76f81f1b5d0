// VAT rates, the item list and the per-rate totals of the sale being built.
#pragma once

#include <array>
#include <string_view>

#include "base/result_code.h"
#include "codec/bytes.h"

namespace velmora {

struct ItemTexts {
    std::string_view quantity;
    std::string_view shortText;
    std::string_view text;
    std::string_view flagAA;
    std::string_view flagAB;
    std::array<std::string_view, 8> amounts;  // slots 1 to 8; amount 7 also marks the item
};

// QOR_SET_USS, QOR_ADD_ITEM and QOR_RESET_ITEMS.
ResultCode SetRates(const std::array<std::string_view, 6>& rates, std::string_view net);
ResultCode AddItem(const ItemTexts& item);
void ResetItems() noexcept;

// What a transaction consumes.
inline constexpr int kRateSlotCount = 8;

struct RateSlotValues {
    double total = 0;
    double negativeTotal = 0;
    double tax = 0;
    double rate = 0;
    double markedTotal = 0;
};

bool RatesSet() noexcept;
bool NetPricing() noexcept;
// slot: 1 to 8.
RateSlotValues ReadRateSlot(int slot) noexcept;
bool SlotMarked(int slot) noexcept;
ByteView ItemList() noexcept;

// At unload: gives back the item list's memory.
void ReleaseItemList() noexcept;

}  // namespace velmora
