#include <gtest/gtest.h>

#include "base/conversion_failure.h"
#include "codec/hex.h"
#include "codec/hex_answer.h"
#include "codec/host_text.h"
#include "codec/tlv_reader.h"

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
    std::string compact = "80";
    AppendCompactHex(compact, Bytes{0x00, 0x0A, 0xFF});
    EXPECT_EQ(compact, "80000AFF");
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

// An answer is read once: its bytes as the digits without spaces give them, and what the
// decoders must still know of the text.
TEST(HexAnswerTest, ReadsTheDigitsWithoutSpacesTwoToAByte) {
    struct Case {
        const char* text;
        Bytes bytes;
        std::size_t digits;
    };
    const Case cases[] = {
        {"04 03 41", {0x04, 0x03, 0x41}, 6},
        {"040341", {0x04, 0x03, 0x41}, 6},
        {"0 4 03", {0x04, 0x03}, 4},            // spaces do not split digits
        {"04 0", {0x04, 0x00}, 3},              // a lone last digit is a byte of its own
        {"04 0A 7", {0x04, 0x0A, 0x07}, 5},
        {"zz 4G", {0x00, 0x40}, 4},             // a non-hex digit counts as 0
        {"ab CD", {0xAB, 0xCD}, 4},
        {"", {}, 0},
        {"   ", {}, 0},
        {"0\t1", {0x00, 0x01}, 3},
    };
    HexAnswer answer;
    for (const Case& c : cases) {
        answer.Read(c.text);  // the same object again: nothing of an earlier answer stays
        EXPECT_EQ(Bytes(answer.Bytes().begin(), answer.Bytes().end()), c.bytes) << '"' << c.text << '"';
        EXPECT_EQ(answer.DigitCount(), c.digits) << '"' << c.text << '"';
        EXPECT_EQ(Bytes(answer.Bytes().begin(), answer.Bytes().end()), ApduTextToBytes(StripSpaces(c.text)));
    }
}

TEST(HexAnswerTest, KnowsWhichDigitsWereNotHexAndKeepsTheirCase) {
    const HexAnswer answer("0a BC zz 1f 5");
    EXPECT_TRUE(answer.AllHex(0, 4));
    EXPECT_FALSE(answer.AllHex(3, 2));
    EXPECT_FALSE(answer.AllHex(5, 1));
    EXPECT_TRUE(answer.AllHex(6, 3));
    EXPECT_TRUE(answer.AllHex(9, 0));
    EXPECT_EQ(answer.DigitsOf({0, 4}), "0aBC");
    EXPECT_EQ(answer.DigitsOf({4, 5}), "GG1f5");
    EXPECT_EQ(Bytes(answer.BytesOf({6, 3}).begin(), answer.BytesOf({6, 3}).end()), (Bytes{0x1F, 0x05}));
}

TEST(TlvReaderTest, FieldsValuesCutShortAndTheEnd) {
    // Tag, length, value; the second value is cut short by the end of the answer.
    const HexAnswer answer("C4 02 41 42 C5 04 01 0");
    TlvReader reader(answer);
    const AnswerSpan first = reader.ReadField();
    EXPECT_EQ(first.firstDigit, 4u);
    EXPECT_EQ(first.digitCount, 4u);
    const AnswerSpan second = reader.ReadField();
    EXPECT_EQ(second.firstDigit, 12u);
    EXPECT_EQ(second.digitCount, 3u) << "what remains, a lone digit included";
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_THROW(reader.ReadField(), ConversionFailure);

    TlvReader strict(answer);
    strict.ReadElement();
    EXPECT_THROW(strict.ReadElement(), ConversionFailure) << "an element must be whole";

    TlvReader wholeBytes(answer, TlvReader::LoneDigit::Ignored);
    wholeBytes.Skip(6);
    EXPECT_TRUE(wholeBytes.NextIs(0x01));
    wholeBytes.Skip(1);
    EXPECT_TRUE(wholeBytes.AtEnd()) << "the lone last digit is not read";
    EXPECT_FALSE(wholeBytes.NextIs(0x00));
    wholeBytes.SkipAtMost(2);
    EXPECT_THROW(wholeBytes.Skip(1), ConversionFailure);
}

TEST(TlvReaderTest, ALengthByteMustBeHexadecimal) {
    const HexAnswer answer("C4 0G 41");
    TlvReader reader(answer);
    EXPECT_THROW(reader.ReadField(), ConversionFailure);
    const HexAnswer tagsAreNotRead("zz 01 41");
    TlvReader fields(tagsAreNotRead);
    EXPECT_EQ(fields.ReadField().digitCount, 2u);
}

}  // namespace
}  // namespace velmora
