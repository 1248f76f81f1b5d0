// Base64, Base32, the item text filter and spaced hexadecimal text.
#pragma once

#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace velmora {

std::string EncodeBase64(ByteView bytes);   // RFC 4648 section 4, "=" padding, no line breaks
std::string EncodeBase32(ByteView bytes);   // RFC 4648 section 6, "=" padding
std::string FilterText(std::string_view text);  // at most 16 characters of "#", "0"-"9", "a"-"z"
std::string BytesToSpacedHex(ByteView bytes);   // "01 A2 " : a space after every byte

}  // namespace velmora
