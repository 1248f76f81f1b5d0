// The item list as the module signed it: the "ITL" record, the Base64 of the item fields the
// library sent (tag, length, value), every item starting with its A0 quantity field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_cli {

struct SignedItem {
    std::string quantity;                  // A0
    std::optional<std::string> shortText;  // A1, present when the host gave a short text
    std::string text;                      // A2
};

// The items in order. Throws std::runtime_error saying what is wrong when the text is not
// Base64 or its fields do not form items.
std::vector<SignedItem> DecodeItemList(std::string_view base64);

}  // namespace velmora_cli
