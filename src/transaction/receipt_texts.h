// Text forms that the receipt and the report share.
#pragma once

#include <string>

#include "base/records.h"
#include "codec/bytes.h"
#include "codec/sha1.h"
#include "codec/text_encodings.h"

namespace velmora {

// Base32 with "-" after every fifth character except the last: "2EBJ5-LEODL-...".
std::string GroupedBase32(ByteView bytes);
constexpr std::size_t GroupedBase32Length(std::size_t byteCount) {
    const std::size_t plain = Base32Length(byteCount);
    return plain == 0 ? 0 : plain + (plain - 1) / 5;
}
// Appends "9E" with the grouped form of the signature; nothing for an empty signature.
void AppendSignatureRecord(Records& records, ByteView signature);
// Appends "C7" with the grouped form of the item digest.
void AppendDigestRecord(Records& records, const Sha1& digest);
// Appends "ITL" with the item list in Base64 (an empty value for an empty list).
void AppendItemListRecord(Records& records, ByteView itemList);

}  // namespace velmora
