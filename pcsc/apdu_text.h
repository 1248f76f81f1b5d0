// Commands and answers as the library passes them: hexadecimal text, two digits per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_pcsc {

using Bytes = std::vector<std::uint8_t>;

// Reads "00 A4 04 0C", "80400000", "00 b0 0100 2C": groups of digit pairs in either case,
// separated by spaces. Nothing when a character is not a hex digit or a space, when a group
// has an odd number of digits, or when there are no bytes at all.
std::optional<Bytes> ParseCommandText(std::string_view text);

// "0A 1B": two upper-case digits per byte, one space between bytes, none around them.
std::string FormatSpacedHex(const std::uint8_t* bytes, std::size_t count);
inline std::string FormatSpacedHex(const Bytes& bytes) {
    return FormatSpacedHex(bytes.data(), bytes.size());
}

}  // namespace velmora_pcsc
