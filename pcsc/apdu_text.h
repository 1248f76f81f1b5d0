// Commands and answers as the library passes them: hexadecimal text, two digits per byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hex_text.h"

namespace velmora_pcsc {

using Bytes = std::vector<std::uint8_t>;

// Reads "00 A4 04 0C", "80400000", "00 b0 0100 2C": groups of digit pairs in either case,
// separated by spaces (any number of them, around the groups too). Nothing when a character
// is not a hex digit or a space, when a group has an odd number of digits, or when there are
// no bytes at all.
inline std::optional<Bytes> ParseCommandText(std::string_view text) {
    return velmora_drivers::ParseHexBytes(text, velmora_drivers::Spacing::kAny);
}

// "0A 1B": two upper-case digits per byte, one space between bytes, none around them.
using velmora_drivers::FormatSpacedHex;

}  // namespace velmora_pcsc
