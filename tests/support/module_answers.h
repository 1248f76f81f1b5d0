// Answers of a scripted module that many tests need: the information object 01F1, whose
// version text decides the module's generation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_test {

inline constexpr const char* kGetInformationData = "00 CA 01 F1 00";

// Each character as two upper-case hex digits, each pair after a space.
inline std::string SpacedHexOf(std::string_view characters) {
    std::string text;
    char pair[4];
    for (unsigned char character : characters) {
        std::snprintf(pair, sizeof pair, " %02X", character);
        text += pair;
    }
    return text;
}

// A valid 01F1 object: C0, the version text as C2, then C4 to CC with small values.
inline std::string InformationAnswer(std::string_view versionText) {
    char length[4];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(versionText.size()));
    return std::string("01 F1 07 C2 ") + length + SpacedHexOf(versionText) +
           " C4 03 51 4F 52 C5 02 01 00 C1 02 AB CD C8 01 05 CD 03 20 24 05 CB 01 02 CC 01 03";
}

// A certificate file of the given length: DER header 30 82 LL LL, then varying bytes.
inline std::vector<std::uint8_t> CertificateFile(std::size_t length) {
    std::vector<std::uint8_t> file(length);
    for (std::size_t i = 0; i < length; ++i) file[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    file[0] = 0x30;
    file[1] = 0x82;
    file[2] = static_cast<std::uint8_t>((length - 4) >> 8);
    file[3] = static_cast<std::uint8_t>((length - 4) & 0xFF);
    return file;
}

}  // namespace velmora_test
