#include "item_list.h"

#include <stdexcept>

#include "base64.h"

namespace velmora_cli {

std::vector<SignedItem> DecodeItemList(std::string_view base64) {
    const auto bytes = DecodeBase64(base64);
    if (!bytes) throw std::runtime_error("the item list is not Base64");
    std::vector<SignedItem> items;
    size_t position = 0;
    while (position < bytes->size()) {
        if (bytes->size() - position < 2) {
            throw std::runtime_error("the item list ends inside a field's tag and length");
        }
        const unsigned char tag = (*bytes)[position];
        const size_t length = (*bytes)[position + 1];
        position += 2;
        if (bytes->size() - position < length) throw std::runtime_error("the item list ends inside a field");
        const std::string value(bytes->begin() + static_cast<std::ptrdiff_t>(position),
                                bytes->begin() + static_cast<std::ptrdiff_t>(position + length));
        position += length;
        if (tag == 0xA0) {
            items.push_back({value, std::nullopt, ""});
            continue;
        }
        if (items.empty()) throw std::runtime_error("the item list does not start with a quantity field (A0)");
        if (tag == 0xA1) items.back().shortText = value;
        if (tag == 0xA2) items.back().text = value;
        // The flags and the amounts (AA, AB, AC, B1 to B6) are shown from the sale itself.
    }
    return items;
}

}  // namespace velmora_cli
