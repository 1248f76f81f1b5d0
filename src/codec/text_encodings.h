// Base64, Base32, the item text filter and spaced hexadecimal text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace velmora {

std::string EncodeBase64(ByteView bytes);   // RFC 4648 section 4, "=" padding, no line breaks
constexpr std::size_t Base64Length(std::size_t byteCount) { return 4 * ((byteCount + 2) / 3); }
constexpr std::size_t Base32Length(std::size_t byteCount) { return 8 * ((byteCount + 4) / 5); }
std::string EncodeBase32(ByteView bytes);   // RFC 4648 section 6, "=" padding
std::string FilterText(std::string_view text);  // at most 16 characters of "#", "0"-"9", "a"-"z"
std::string BytesToSpacedHex(ByteView bytes);   // "01 A2 " : a space after every byte
// The module's bytes as a record value. A control byte (below 20 hex, or 7F) would end the
// record or the host's text early, so it makes the answer undecodable: ConversionFailure.
std::string BytesAsRecordText(ByteView bytes);

}  // namespace velmora
