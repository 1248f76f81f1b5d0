#include "transaction/rates_and_items.h"

#include "transaction/number_text.h"

namespace velmora {

void UseNumberFormat(const platform::NumberFormat&) {}
ResultCode SetRates(const std::array<std::string_view, 6>&, std::string_view) { return RC_NOT_AVAILABLE; }
ResultCode AddItem(const ItemTexts&) { return RC_NOT_AVAILABLE; }
void ResetItems() noexcept {}
bool RatesSet() noexcept { return false; }
bool NetPricing() noexcept { return false; }
RateSlotValues ReadRateSlot(int) noexcept { return {}; }
bool SlotMarked(int) noexcept { return false; }
ByteView ItemList() noexcept { return {}; }

}  // namespace velmora
