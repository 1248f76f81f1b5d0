// The text forms of bytes in the library's records: Base64 (the certificate, REQ, RES, ITL),
// its URL-safe form (QR) and grouped Base32 (C7, 9E); PEM for the certificate's file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_cli {

using Bytes = std::vector<unsigned char>;

// Standard alphabet with "=" padding; nothing else allowed. Empty when the text is not Base64.
std::optional<Bytes> DecodeBase64(std::string_view text);
// The same with "-" for "+" and "_" for "/", "=" padding kept (the QR text); "+" and "/" refused.
std::optional<Bytes> DecodeBase64Url(std::string_view text);

std::string EncodeBase64(const Bytes& bytes);
std::string EncodeBase64Url(const Bytes& bytes);
// RFC 4648 Base32 with its "=" padding, "-" after every fifth character but the last.
std::string EncodeGroupedBase32(const Bytes& bytes);

// The Base64 text in lines of 64 characters between BEGIN and END lines of the label.
std::string PemText(std::string_view base64, std::string_view label);
// The bytes of the first PEM block with the label; empty when there is none or it is not Base64.
std::optional<Bytes> PemBytes(std::string_view text, std::string_view label);

}  // namespace velmora_cli
