// The module's signed report answer (also its answer to an activation), decoded into records.
#pragma once

#include <string_view>

#include "base/records.h"

namespace velmora {

// answer: hexadecimal text as the report command returned it, spaces allowed. Appends one
// record per value, in the order the values stand. Throws ConversionFailure on a character
// pair that is not hexadecimal, a number that does not convert, or an answer that ends inside
// an element; the records appended before stay. Never reads past the answer.
void DecodeReportResponse(std::string_view answer, Records& records);

}  // namespace velmora
