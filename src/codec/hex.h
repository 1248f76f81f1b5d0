// Hexadecimal text, the form in which commands and answers cross the driver seam: spaced
// ("00 A4 04") or compact ("00A404"), digits of either case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace velmora {

inline constexpr std::uint8_t kNotHexDigit = 255;

// 0 to 15 for a hexadecimal digit of either case, kNotHexDigit for any other character.
std::uint8_t HexDigitValue(char character) noexcept;

// Upper-case digit pairs without spaces, appended.
void AppendCompactHex(std::string& text, ByteView bytes);
// Upper-case pairs separated by single spaces, none after the last.
std::string BytesToApduText(ByteView bytes);
// Never fails: a non-hexadecimal character counts as 0, a lone digit as one byte.
Bytes ApduTextToBytes(std::string_view text);
std::string StripSpaces(std::string_view text);

}  // namespace velmora
