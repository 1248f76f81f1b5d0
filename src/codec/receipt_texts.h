// Record values that the receipt of a sale and a report share.
#pragma once

#include "base/records.h"
#include "codec/bytes.h"

namespace velmora {

// "9E" with the signature in grouped Base32; no record for an empty signature.
void AppendSignatureRecord(Records& records, ByteView signature);

}  // namespace velmora
