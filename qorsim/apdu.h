// Command APDUs as the reader driver receives them: hexadecimal text in, spaced text out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bytes.h"

namespace qorsim {

// Hex digit pairs in either case; single spaces may stand between bytes (spaced, compact
// or mixed form). Anything else (odd digit runs, other characters, double, leading or
// trailing spaces, no bytes at all) is not a command text.
std::optional<Bytes> ParseCommandText(std::string_view text);

// Upper-case digit pairs separated by single spaces.
std::string FormatAnswerText(ByteView bytes);

struct Apdu {
    std::uint8_t cla = 0;
    std::uint8_t ins = 0;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    bool hasData = false;
    Bytes data;
    bool hasLe = false;
    std::size_t le = 0;  // 1 to 256; the byte 00 asks for 256
};

// Short APDUs of the four ISO 7816-3 cases; nullopt when the length bytes do not fit.
std::optional<Apdu> ParseApdu(ByteView bytes);

}  // namespace qorsim
