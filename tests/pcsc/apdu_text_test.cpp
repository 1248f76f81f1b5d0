// The command texts the library sends, in all their forms, and the answer text it reads.
#include "apdu_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora_pcsc {
namespace {

using ::testing::ElementsAreArray;

struct TextCase {
    const char* text;
    Bytes bytes;
};

TEST(CommandText, EveryFormTheLibrarySendsReadsAsTheSameBytes) {
    const TextCase cases[] = {
        {"00 A4 04 0C", {0x00, 0xA4, 0x04, 0x0C}},
        {"80400000", {0x80, 0x40, 0x00, 0x00}},
        {"00 b0 0100 2C", {0x00, 0xB0, 0x01, 0x00, 0x2C}},
        {"00 ca 01 f1 00", {0x00, 0xCA, 0x01, 0xF1, 0x00}},
        {"aBcD", {0xAB, 0xCD}},
        {"FF", {0xFF}},
        {" 00 A4  04 ", {0x00, 0xA4, 0x04}},
    };
    for (const TextCase& textCase : cases) {
        const auto bytes = ParseCommandText(textCase.text);
        ASSERT_TRUE(bytes.has_value()) << textCase.text;
        EXPECT_THAT(*bytes, ElementsAreArray(textCase.bytes)) << textCase.text;
    }
}

TEST(CommandText, AnythingButWholeHexBytesIsRefused) {
    for (const char* text : {"", "   ", "0", "00 A", "A 00", "00A 4", "0G", "00 A4 04 0C\n",
                             "00\tA4", "00-A4", "0x00", "00 A4 04 0C;", "\xC3\xA4\xC3\xA4"}) {
        EXPECT_FALSE(ParseCommandText(text).has_value()) << "\"" << text << "\"";
    }
}

TEST(AnswerText, SpacedUpperCaseWithoutSpaceAround) {
    EXPECT_EQ(FormatSpacedHex(Bytes{}), "");
    EXPECT_EQ(FormatSpacedHex(Bytes{0x0A}), "0A");
    EXPECT_EQ(FormatSpacedHex(Bytes{0x0A, 0x1B}), "0A 1B");
    EXPECT_EQ(FormatSpacedHex(Bytes{0x00, 0xFF, 0xab}), "00 FF AB");
}

}  // namespace
}  // namespace velmora_pcsc
