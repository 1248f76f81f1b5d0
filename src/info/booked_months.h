#pragma once

#include "base/records.h"
#include "base/result_code.h"

namespace velmora {

// QOR_BOOKED_MONTHS's work: records "CD" and "CF" from data object 01F2.
ResultCode ReturnBookedMonths(Records& records);

}  // namespace velmora
