#pragma once

#include "base/records.h"
#include "base/result_code.h"
#include "card/card_state.h"

namespace velmora {

// QOR_BOOKED_MONTHS's work: records "CD" and "CF" from data object 01F2.
ResultCode ReturnBookedMonths(Card& card, Records& records);

}  // namespace velmora
