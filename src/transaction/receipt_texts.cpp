#include "transaction/receipt_texts.h"

#include "codec/text_encodings.h"

namespace velmora {

std::string GroupedBase32(ByteView bytes) {
    const std::string plain = EncodeBase32(bytes);
    std::string grouped;
    grouped.reserve(plain.size() + plain.size() / 5);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i > 0 && i % 5 == 0) grouped.push_back('-');
        grouped.push_back(plain[i]);
    }
    return grouped;
}

void AppendSignatureRecord(Records& records, ByteView signature) {
    if (signature.empty()) return;
    records.AppendRecord("9E", GroupedBase32(signature));
}

void AppendDigestRecord(Records& records, const Sha1& digest) { records.AppendRecord("C7", GroupedBase32(digest)); }

void AppendItemListRecord(Records& records, ByteView itemList) {
    records.AppendRecord("ITL", EncodeBase64(itemList));
}

}  // namespace velmora
