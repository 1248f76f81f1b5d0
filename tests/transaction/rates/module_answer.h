// The module's answer to GET DATA 01F1, with the version text that decides its generation.
#pragma once

#include <cstdio>
#include <string>

namespace velmora_test {

inline constexpr const char* kGetInformationData = "00 CA 01 F1 00";

inline std::string InformationAnswer(const std::string& version) {
    std::string versionHex;
    for (unsigned char c : version) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X ", c);
        versionHex += byte;
    }
    char length[4];
    std::snprintf(length, sizeof length, "%02X ", static_cast<unsigned>(version.size()));
    return "00 00 01 C2 " + std::string(length) + versionHex +
           "C4 01 41 C5 01 01 C1 01 AA C8 01 02 CD 03 20 24 05 CB 01 03 CC 01 04";
}

}  // namespace velmora_test
