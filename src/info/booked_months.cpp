#include "info/booked_months.h"

namespace velmora {

ResultCode ReturnBookedMonths() { return RC_NOT_AVAILABLE; }

}  // namespace velmora
