// Base64 for the certificate record: decoded to DER, or wrapped as PEM.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_cli {

// Standard alphabet with "=" padding; nothing else allowed. Empty when the text is not Base64.
std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text);

// The Base64 text in lines of 64 characters between BEGIN and END lines of the label.
std::string PemText(std::string_view base64, std::string_view label);

}  // namespace velmora_cli
