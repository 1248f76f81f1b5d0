// Building the module's answers and reading the records back, for the info tests.
#pragma once

#include "support/module_answers.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace info_test {

using ByteList = std::vector<std::uint8_t>;

// "30 82 00 FC": upper-case pairs, single spaces, as the reader driver answers.
inline std::string SpacedHex(const ByteList& bytes) {
    std::string text;
    char pair[3];
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) text.push_back(' ');
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text.append(pair);
    }
    return text;
}

inline std::string SpacedHex(std::string_view characters) {
    return SpacedHex(ByteList(characters.begin(), characters.end()));
}

// One tag-length-value field of a data object, in spaced hex; value is spaced hex too.
inline std::string Field(const std::string& tag, std::size_t length, const std::string& value) {
    char lengthText[8];
    std::snprintf(lengthText, sizeof lengthText, "%02X", static_cast<unsigned>(length));
    std::string field = tag + " " + lengthText;
    if (!value.empty()) field += " " + value;
    return field;
}

// Joins spaced-hex pieces with single spaces.
inline std::string Join(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) {
        if (piece.empty()) continue;
        if (!text.empty()) text.push_back(' ');
        text += piece;
    }
    return text;
}

// RFC 4648 Base64, decoded independently of the library; empty on a malformed text.
inline ByteList DecodeBase64(std::string_view text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    ByteList bytes;
    if (text.size() % 4 != 0) return {};
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') {
            if (i + 2 < text.size()) return {};
            continue;
        }
        const std::size_t value = alphabet.find(text[i]);
        if (value == std::string::npos) return {};
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<std::uint8_t>((bits >> bitCount) & 0xFF));
        }
    }
    return bytes;
}

// The nine fields of 01F1 as spaced hex: index 0 is the three-byte first field.
struct InformationAnswer {
    std::vector<std::string> fields = {
        "F1 09 5A",
        Field("C2", 9, SpacedHex("QOR T.2.3")),
        Field("C4", 7, SpacedHex("SN-0042")),
        Field("C5", 4, "00 00 01 00"),
        Field("C1", 3, "0A 1b 2C"),
        Field("C8", 4, "FF FF FF FF"),
        Field("CD", 3, "20 24 05"),
        Field("CB", 5, "00 00 00 00 07"),
        Field("CC", 4, "7F FF FF FF"),
    };

    InformationAnswer With(std::size_t index, const std::string& field) const {
        InformationAnswer changed = *this;
        changed.fields.at(index) = field;
        return changed;
    }
    // The answer up to and including field count (1 to 9).
    std::string Through(std::size_t count) const {
        return Join(std::vector<std::string>(fields.begin(), fields.begin() + count));
    }
    std::string Text() const { return Join(fields); }
};

using velmora_test::CertificateFile;

inline std::string OffsetText(std::size_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(offset));
    return text;
}

}  // namespace info_test
