// Commands and responses as hexadecimal text, spaced ("00 A4 04") or compact ("00A404").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace velmora {

inline constexpr std::uint8_t kNotHexDigit = 255;

std::uint8_t HexDigitValue(char character) noexcept;
// Upper-case pairs separated by single spaces, none after the last.
std::string BytesToApduText(ByteView bytes);
// Never fails: a non-hexadecimal character counts as 0, a lone digit as one byte.
Bytes ApduTextToBytes(std::string_view text);
std::string StripSpaces(std::string_view text);
std::string PadLeftZeros(std::string_view text, std::size_t width);
// Upper-case pairs without spaces.
std::string BytesToCompactHex(ByteView bytes);

}  // namespace velmora
