// The host's texts as the exports take them: flags and short numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// A flag from the host is on only for exactly "Y" or "y".
constexpr bool IsFlagOn(std::string_view flag) noexcept { return flag == "Y" || flag == "y"; }

// The text with "0" put in front until it has width characters; a longer one unchanged.
std::string PadLeftZeros(std::string_view text, std::size_t width);

}  // namespace velmora
