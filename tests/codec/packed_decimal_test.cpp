#include "codec/packed_decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "codec/codec_test_support.h"
#include "base/conversion_failure.h"

namespace velmora {
namespace {

using test::Hex;
using test::HexBytes;
using test::PseudoRandom;

struct TextToBytes {
    std::string text;
    std::string bytes;  // expected, as hexadecimal
};

struct BytesToText {
    std::string bytes;  // as hexadecimal
    std::string text;
};

// ---- PackSignedAmount ------------------------------------------------------------------

TEST(PackSignedAmount, PacksDigitsWithSignNibble) {
    const std::vector<TextToBytes> cases = {
        {"0", "0C"},
        {"5", "5C"},
        {"-12", "01 2D"},
        {"100", "10 0C"},
        {"12345", "12 34 5C"},
        {"1234567890", "01 23 45 67 89 0C"},
        {"99", "09 9C"},
        {"-5", "5D"},
        {"-0", "0D"},
        // Leading zeros go, but one digit always stays.
        {"007", "7C"},
        {"000", "0C"},
        {"-0042", "04 2D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Hex(PackSignedAmount(c.text)), Hex(HexBytes(c.bytes)));
    }
}

TEST(PackSignedAmount, ConvertsNonDigitsByCharacterArithmetic) {
    const std::vector<TextToBytes> cases = {
        {"1.5", "FE 5C"},        // the pair 1 and "." gives FE
        {"12.50", "12 E5 0C"},   // "." first in a pair keeps only its low nibble, shifted
        {"1.", "01 EC"},         // "." as the last character, beside the sign
        {"+5", "FB 5C"},         // a "+" is not skipped
        {" 7", "F0 7C"},         // nor a space
        {"5-3", "FD 3C"},        // a "-" inside the text is a digit position
        {"--5", "FD 5D"},        // only the first "-" is the sign
        {"--", "DD"},
        {"0-", "DC"},            // the leading "0" goes, the "-" stays
        {"0 ", "0C"},            // a space has no high nibble of its own
        {"A", "1C"},
        {"1A", "01 1C"},
        {"A1", "11 1C"},
        {"\xC4", "4C"},          // characters above 127 wrap the same way
        {"\xC4" "5", "94 5C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Hex(PackSignedAmount(c.text)), Hex(HexBytes(c.bytes)));
    }
}

TEST(PackSignedAmount, FailsOnEmptyTextOrLoneMinus) {
    EXPECT_THROW(PackSignedAmount(""), ConversionFailure);
    EXPECT_THROW(PackSignedAmount("-"), ConversionFailure);
}

TEST(PackSignedAmount, NeverWritesMoreThanHalfTheTextPlusOne) {
    PseudoRandom random(61);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t length = 1 + random.Below(40);
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            // Digits mostly, with zeros, signs, points and arbitrary bytes mixed in.
            static constexpr char kPool[] = "0123456789000--. +A";
            const std::uint64_t pick = random.Next();
            text.push_back((pick & 7) == 0 ? static_cast<char>(pick >> 8)
                                           : kPool[(pick >> 8) % (sizeof kPool - 1)]);
        }
        if (text == "-") continue;
        SCOPED_TRACE(Hex(AsBytes(text)));
        const Bytes packed = PackSignedAmount(text);
        EXPECT_GE(packed.size(), 1u);
        EXPECT_LE(packed.size(), (text.size() + 2) / 2);
    }
}

TEST(PackSignedAmount, RoundTripsThroughUnpackForWholeNumbers) {
    PseudoRandom random(62);
    for (int round = 0; round < 2000; ++round) {
        // Magnitudes of every digit count up to 18.
        std::int64_t limit = 10;
        for (int k = 0; k < round % 18; ++k) limit *= 10;
        std::int64_t value = static_cast<std::int64_t>(random.Next() % static_cast<std::uint64_t>(limit));
        if (random.Next() & 1) value = -value;
        const std::string text = std::to_string(value);
        SCOPED_TRACE(text);
        const Bytes packed = PackSignedAmount(text);
        const std::size_t digits = text.size() - (value < 0 ? 1 : 0);
        EXPECT_EQ(packed.size(), digits / 2 + 1);
        const std::string unpacked = UnpackSignedAmount(packed);
        // An even digit count comes back with the "0" that was put in front.
        EXPECT_EQ(std::stoll(unpacked), value);
        EXPECT_EQ(unpacked.size(), text.size() + (digits % 2 == 0 ? 1 : 0));
    }
}

// ---- UnpackSignedAmount ----------------------------------------------------------------

TEST(UnpackSignedAmount, WritesEveryNibbleAndSkipsSignNibbles) {
    const std::vector<BytesToText> cases = {
        {"", ""},
        {"0C", "0"},
        {"0D", "-0"},
        {"12 34 5C", "12345"},
        {"01 2D", "-012"},        // leading zeros stay
        {"00 12 3C", "00123"},
        {"5D", "-5"},
        {"1C 2C", "12"},          // a sign nibble is skipped in any byte
        {"1C 2D", "-12"},         // only the last byte decides the sign
        {"1D 2C", "12"},
        {"12 34", "1234"},        // no sign nibble at all: every digit, no "-"
        {"1A 2B", "1:2;"},        // A and B as ":" and ";"
        {"E5 F3", ">5?3"},        // E and F as ">" and "?"
        {"C0 D1", "<0=1"},        // a high C or D gives "<" or "="
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(UnpackSignedAmount(HexBytes(c.bytes)), c.text);
    }
}

// ---- PackRate and UnpackDigits ---------------------------------------------------------

TEST(PackRate, PacksHundredthsOfAPercent) {
    const std::vector<TextToBytes> cases = {
        {"19.00", "19 00"},
        {"19", "19 00"},
        {"19.", "19 00"},        // a point at position 5 of the padded text: a whole number
        {"19.5", "19 50"},
        {"7", "07 00"},
        {"7.00", "07 00"},
        {"7.5", "07 50"},
        {"10.50", "10 50"},
        {"1.50", "01 50"},
        {"99.99", "99 99"},
        {"0.01", "01"},
        {"0.50", "50"},          // below 1 %: one byte
        {".50", "50"},
        {".5", "50"},
        {"0", "00"},
        {"0.00", "00"},
        {"", "00"},
        {".", "00"},
        {"100", "00"},           // of 10000 only the last four digits remain
        {"12345", "45 00"},
        {"1234.5", "45 00"},     // the point at position 5 is dropped: 12345 percent
        {"123.45", "34 50"},
        {"10.125", "01 25"},     // a third decimal is not recognised
        {"1,50", "50 00"},       // nor a comma: 150 percent, cut to four digits
        {"1.5.", "01 FE"},       // the pair 5 and "." packs by arithmetic
        {"a", "31 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Hex(PackRate(c.text)), Hex(HexBytes(c.bytes)));
    }
}

TEST(PackRate, WritesNothingWhenThePointIsMisplaced) {
    // The point lands on position 1, 2, 6 or later of the text padded to five characters.
    for (const char* text : {"1.1.2017", ".1234", "1.234", "....", "12345.6", "123456.7"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(PackRate(text).empty());
    }
}

TEST(PackRate, EveryTwoDecimalRateUnpacksToItsFourDigits) {
    for (int hundredths = 0; hundredths <= 9999; ++hundredths) {
        char text[16];
        char digits[16];
        std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
        std::snprintf(digits, sizeof digits, "%04d", hundredths);
        SCOPED_TRACE(text);
        const Bytes packed = PackRate(text);
        ASSERT_EQ(packed.size(), hundredths < 100 ? 1u : 2u);
        ASSERT_EQ(UnpackDigits(packed), digits);
    }
}

TEST(PackRate, NeverWritesMoreThanTwoBytes) {
    PseudoRandom random(63);
    for (int round = 0; round < 2000; ++round) {
        static constexpr char kPool[] = "0123456789..,- ";
        std::string text;
        const std::size_t length = random.Below(12);
        for (std::size_t i = 0; i < length; ++i) text.push_back(kPool[random.Below(sizeof kPool - 1)]);
        SCOPED_TRACE(text);
        EXPECT_LE(PackRate(text).size(), 2u);
    }
}

TEST(UnpackDigits, WritesEveryNibbleLeftFilledToFour) {
    const std::vector<BytesToText> cases = {
        {"19 00", "1900"},
        {"07 50", "0750"},
        {"50", "0050"},
        {"05", "0005"},
        {"", "0000"},
        {"01 23 45", "012345"},  // no cut to four
        {"AB", "00:;"},
        {"CD EF", "<=>?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(UnpackDigits(HexBytes(c.bytes)), c.text);
    }
}

// ---- PackDigitPairs --------------------------------------------------------------------

TEST(PackDigitPairs, PacksLowFourBitsOfEachCharacter) {
    const std::vector<TextToBytes> cases = {
        {"20240531", "20 24 05 31"},
        {"1230", "12 30"},
        {"", ""},
        {"123", "12 30"},        // odd length: as if a "0" followed
        {"7", "70"},
        {"A", "10"},             // the letter A counts as 1
        {"AB", "12"},
        {"1.", "1E"},
        {"::", "AA"},
        {"0 ", "00"},
        {"\xFF\xFF", "FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Hex(PackDigitPairs(c.text)), Hex(HexBytes(c.bytes)));
    }
}

TEST(PackDigitPairs, ConvertsTheWholeTextHoweverLong) {
    std::string text;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        text += "0123456789";
        expected += "0123456789";
    }
    text += "7";
    expected += "70";
    EXPECT_EQ(Hex(PackDigitPairs(text)), expected);
}

// ---- RoundHalfAway ---------------------------------------------------------------------

struct Rounding {
    long double value;
    long double rounded;
};

void ExpectRounding(const std::vector<Rounding>& cases) {
    for (const auto& c : cases) {
        char trace[64];
        std::snprintf(trace, sizeof trace, "%.21Lg", c.value);
        SCOPED_TRACE(trace);
        EXPECT_EQ(RoundHalfAway(c.value), c.rounded);
    }
}

TEST(RoundHalfAway, RoundsHalvesAwayFromZero) {
    ExpectRounding({
        {2.5L, 3.0L},
        {2.4999L, 2.0L},
        {-2.5L, -3.0L},
        {-2.4L, -2.0L},
        {0.5L, 1.0L},
        {-0.5L, -1.0L},
        {1.5L, 2.0L},    // not the even neighbour
        {-1.5L, -2.0L},
        {0.0L, 0.0L},
        {7.0L, 7.0L},
        {-7.0L, -7.0L},
        {0.49L, 0.0L},
        {-0.49L, 0.0L},
        {123456.75L, 123457.0L},
        {1e-4000L, 0.0L},
    });
}

TEST(RoundHalfAway, FractionsJustBesideOneHalf) {
    ExpectRounding({
        {std::nextafter(0.5L, 0.0L), 0.0L},
        {std::nextafter(0.5L, 1.0L), 1.0L},
        {std::nextafter(-0.5L, 0.0L), 0.0L},
        {std::nextafter(-0.5L, -1.0L), -1.0L},
        {std::nextafter(2.5L, 0.0L), 2.0L},
        {std::nextafter(-2.5L, 0.0L), -2.0L},
        {std::nextafter(1e6L + 0.5L, 0.0L), 1e6L},
        {std::nextafter(1e6L + 0.5L, 2e6L), 1e6L + 1.0L},
    });
}

TEST(RoundHalfAway, UsesTheFullSixtyFourBitRange) {
    if (std::numeric_limits<long double>::digits < 64) {
        GTEST_SKIP() << "long double has no 64-bit mantissa here";
    }
    const long double two63 = std::ldexp(1.0L, 63);
    const long double two62 = std::ldexp(1.0L, 62);
    const long double two61 = std::ldexp(1.0L, 61);
    ExpectRounding({
        {two63 - 1.0L, two63 - 1.0L},
        {two63 - 0.5L, two63},        // the sum reaches 2^63
        {-two63, -two63},
        {-two63 + 0.5L, -two63},
        {-two63 + 1.0L, -two63 + 1.0L},
        {two62 + 0.5L, two62 + 1.0L},
        {-two62 - 0.5L, -two62 - 1.0L},
        {two61 + 0.25L, two61},
        {two61 + 0.75L, two61 + 1.0L},
        {-two61 - 0.25L, -two61},
    });
}

TEST(RoundHalfAway, LeavesValuesBeyondTheIntegerRangeUnchanged) {
    const long double two63 = std::ldexp(1.0L, 63);
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double largest = std::numeric_limits<long double>::max();
    ExpectRounding({
        {two63, two63},
        {-two63 * 2.0L, -two63 * 2.0L},
        {std::nextafter(two63, inf), std::nextafter(two63, inf)},
        {std::nextafter(-two63, -inf), std::nextafter(-two63, -inf)},
        {1e30L, 1e30L},
        {-1e300L, -1e300L},
        {largest, largest},
        {-largest, -largest},
        {inf, inf},
        {-inf, -inf},
    });
    EXPECT_TRUE(std::isnan(RoundHalfAway(std::numeric_limits<long double>::quiet_NaN())));
}

TEST(RoundHalfAway, AgreesWithLibraryRoundOverManyMagnitudes) {
    PseudoRandom random(64);
    for (int round = 0; round < 20000; ++round) {
        const auto mantissa = static_cast<long double>(random.Next() >> 1) / std::ldexp(1.0L, 63);
        const int exponent = static_cast<int>(random.Next() % 70) - 4;
        long double value = std::ldexp(mantissa, exponent);
        if (random.Next() & 1) value = -value;
        char trace[64];
        std::snprintf(trace, sizeof trace, "%.21Lg", value);
        SCOPED_TRACE(trace);
        ASSERT_EQ(RoundHalfAway(value), std::round(value));
    }
}

// ---- Big-endian numbers ----------------------------------------------------------------

TEST(BigEndianToDecimalText, KeepsTheLowThirtyTwoBitsSigned) {
    const std::vector<BytesToText> cases = {
        {"", "0"},
        {"05", "5"},
        {"01 00", "256"},
        {"7F FF FF FF", "2147483647"},
        {"FF FF FF FF", "-1"},
        {"80 00 00 00", "-2147483648"},
        {"01 00 00 00 00", "0"},
        {"12 34 56 78 9A", "878082202"},
        {"00 00 00 00 00 00 01 2C", "300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(BigEndianToDecimalText(HexBytes(c.bytes)), c.text);
    }
    Bytes many(1000, 0xAB);
    many.back() = 0x2A;
    EXPECT_EQ(BigEndianToDecimalText(many), std::to_string(static_cast<std::int32_t>(0xABABAB2Au)));
}

TEST(BytesToDecimalText, ReadsUpToFourSignificantBytesSigned) {
    const std::vector<BytesToText> cases = {
        {"00", "0"},
        {"07", "7"},
        {"FF FF FF FF", "-1"},
        {"00 00 00 00 07", "7"},     // leading zero bytes do not count
        {"00 00 01 00", "256"},
        {"7F FF FF FF", "2147483647"},
        {"80 00 00 00", "-2147483648"},
        {"00 00 00 00 00 00 FF FF FF FE", "-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(BytesToDecimalText(HexBytes(c.bytes)), c.text);
    }
    Bytes longest(127, 0x00);  // 254 digits: the longest text that still reads
    longest.back() = 0x01;
    EXPECT_EQ(BytesToDecimalText(longest), "1");
}

TEST(BytesToDecimalText, Fails) {
    Bytes tooMany(128, 0x00);
    Bytes tooManyWithValue(128, 0x00);
    tooManyWithValue.back() = 0x01;
    const std::vector<Bytes> cases = {
        {},
        HexBytes("01 00 00 00 00"),  // above FFFFFFFF
        HexBytes("00 01 00 00 00 00"),
        tooMany,                     // 128 bytes, whatever their value
        tooManyWithValue,
        Bytes(1000, 0x00),
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.size() <= 8 ? Hex(bytes) : std::to_string(bytes.size()) + " bytes");
        EXPECT_THROW(BytesToDecimalText(bytes), ConversionFailure);
    }
    // The two number rules part at the fifth byte.
    EXPECT_EQ(BigEndianToDecimalText(HexBytes("01 00 00 00 00")), "0");
}

TEST(HexToDecimalText, ReadsHexDigitsOfEitherCase) {
    struct HexToText {
        std::string hex;
        std::string text;
    };
    const std::vector<HexToText> cases = {
        {"0", "0"},
        {"7", "7"},
        {"100", "256"},
        {"FFFFFFFF", "-1"},
        {"ffffffff", "-1"},
        {"7fffFFFF", "2147483647"},
        {"80000000", "-2147483648"},
        {"00000007", "7"},
        {"0000000000FF", "255"},
        {"aB", "171"},
        {std::string(253, '0') + "1", "1"},  // 254 digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex.size() <= 16 ? c.hex : std::to_string(c.hex.size()) + " digits");
        EXPECT_EQ(HexToDecimalText(c.hex), c.text);
    }
}

TEST(HexToDecimalText, Fails) {
    const std::vector<std::string> cases = {
        "",
        "100000000",       // above FFFFFFFF
        "0100000000F",
        "G",
        "12 34",
        "-1",
        "+1",
        "0x10",
        std::string("1\0", 2),
        "\xC4",
        std::string(254, '0') + "1",  // 255 digits, whatever their value
        std::string(1000, '0'),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.size() <= 16 ? Hex(AsBytes(text)) : std::to_string(text.size()) + " digits");
        EXPECT_THROW(HexToDecimalText(text), ConversionFailure);
    }
}

TEST(BytesToDecimalText, IsTheHexRuleAppliedToTheBytes) {
    PseudoRandom random(65);
    for (int round = 0; round < 3000; ++round) {
        // Few or many bytes, often with leading zero bytes, around the limits of 4 and 127.
        static constexpr std::size_t kSizes[] = {0, 1, 2, 3, 4, 5, 6, 8, 126, 127, 128, 129};
        Bytes bytes = random.NextBytes(kSizes[random.Below(std::size(kSizes))]);
        const std::size_t zeros = bytes.empty() ? 0 : random.Below(bytes.size() + 1);
        for (std::size_t i = 0; i < zeros; ++i) bytes[i] = 0;
        const std::string hex = Hex(bytes);
        SCOPED_TRACE(hex);
        std::string fromBytes;
        std::string fromHex;
        bool bytesFailed = false;
        bool hexFailed = false;
        try { fromBytes = BytesToDecimalText(bytes); } catch (const ConversionFailure&) { bytesFailed = true; }
        try { fromHex = HexToDecimalText(hex); } catch (const ConversionFailure&) { hexFailed = true; }
        ASSERT_EQ(bytesFailed, hexFailed);
        ASSERT_EQ(fromBytes, fromHex);
        if (!bytesFailed) {
            // Where it reads, only the low 32 bits were there to keep.
            ASSERT_EQ(fromBytes, BigEndianToDecimalText(bytes));
        }
    }
}

}  // namespace
}  // namespace velmora
