#include "codec/receipt_texts.h"

#include "codec/text_encodings.h"

namespace velmora {

void AppendSignatureRecord(Records& records, ByteView signature) {
    if (signature.empty()) return;
    records.AppendRecordWith("9E", [&](std::string& text) { AppendGroupedBase32(text, signature); });
}

}  // namespace velmora
