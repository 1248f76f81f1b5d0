// VAT rates, the item list and the per-rate totals of the sale being built.
#pragma once

#include <array>
#include <string_view>

#include "boundary/result_code.h"

namespace velmora {

struct ItemTexts {
    std::string_view quantity;
    std::string_view shortText;
    std::string_view text;
    std::string_view flagAA;
    std::string_view flagAB;
    std::array<std::string_view, 8> amounts;  // slots 1 to 8; amount 7 also marks the item
};

ResultCode SetRates(const std::array<std::string_view, 6>& rates, std::string_view net);
ResultCode AddItem(const ItemTexts& item);
void ResetItems() noexcept;

}  // namespace velmora
