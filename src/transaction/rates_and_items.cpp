#include "transaction/rates_and_items.h"

#include "transaction/number_text.h"

namespace velmora {

void UseNumberFormat(const platform::NumberFormat&) {}
ResultCode SetRates(const std::array<std::string_view, 6>&, std::string_view) { return RC_NOT_AVAILABLE; }
ResultCode AddItem(const ItemTexts&) { return RC_NOT_AVAILABLE; }
void ResetItems() noexcept {}

}  // namespace velmora
