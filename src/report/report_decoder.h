// The module's signed report answer (also its answer to an activation), decoded into records.
#pragma once

#include "base/records.h"
#include "codec/hex_answer.h"

namespace velmora {

// Appends one record per value, in the order the values stand. ConversionFailure on a digit
// pair that is not hexadecimal, a number that does not convert, or an answer that ends
// inside an element; the records appended before stay. Never reads past the answer.
void DecodeReportResponse(const HexAnswer& answer, Records& records);

}  // namespace velmora
