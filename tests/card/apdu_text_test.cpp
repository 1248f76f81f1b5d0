#include <gtest/gtest.h>

#include "card/apdu_text.h"

namespace velmora {
namespace {

TEST(ApduTextTest, HexDigitValues) {
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('A'), 10);
    EXPECT_EQ(HexDigitValue('f'), 15);
    for (char other : {'G', 'g', ' ', '/', ':', '@', '`', '\0', '\xff'}) {
        EXPECT_EQ(HexDigitValue(other), kNotHexDigit) << int(other);
    }
}

TEST(ApduTextTest, TextToBytesNeverFails) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"A B", {0x0A, 0x0B}},
        {"ABC", {0xAB, 0x0C}},
        {"123 4", {0x12, 0x03, 0x04}},
        {"G1", {0x01}},
        {"a4", {0xA4}},
        {"   ", {}},
        {"", {}},
        {"00 A4 04 0C", {0x00, 0xA4, 0x04, 0x0C}},
        {"00A4040C", {0x00, 0xA4, 0x04, 0x0C}},
        {"80 4000 00", {0x80, 0x40, 0x00, 0x00}},
        {"zz", {0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApduTextToBytes(c.text), c.bytes) << '"' << c.text << '"';
    }
}

TEST(ApduTextTest, BytesToTextIsSpacedUpperCase) {
    EXPECT_EQ(BytesToApduText(Bytes{0x00, 0x0A, 0xFF}), "00 0A FF");
    EXPECT_EQ(BytesToApduText(Bytes{}), "");
    EXPECT_EQ(BytesToApduText(AsBytes("QOR")), "51 4F 52");
    EXPECT_EQ(BytesToCompactHex(Bytes{0x00, 0x0A, 0xFF}), "000AFF");
    const Bytes all = [] {
        Bytes bytes;
        for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
        return bytes;
    }();
    EXPECT_EQ(ApduTextToBytes(BytesToApduText(all)), all);
}

TEST(ApduTextTest, StripSpacesKeepsEverythingElse) {
    EXPECT_EQ(StripSpaces("80 40 00 00"), "80400000");
    EXPECT_EQ(StripSpaces(""), "");
    EXPECT_EQ(StripSpaces(" a\tb\nc "), "a\tb\nc");
}

TEST(ApduTextTest, PadLeftZerosNeverShortens) {
    EXPECT_EQ(PadLeftZeros("5", 2), "05");
    EXPECT_EQ(PadLeftZeros("12", 2), "12");
    EXPECT_EQ(PadLeftZeros("123", 2), "123");
    EXPECT_EQ(PadLeftZeros("", 2), "00");
}

}  // namespace
}  // namespace velmora
