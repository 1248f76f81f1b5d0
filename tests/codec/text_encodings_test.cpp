#include "codec/text_encodings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/codec_test_support.h"

#ifdef VELMORA_TEST_WITH_OPENSSL
#include <openssl/evp.h>
#endif

namespace velmora {
namespace {

using test::Hex;
using test::PseudoRandom;

struct Encoding {
    std::string input;
    std::string text;
};

std::string ZeroToN(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

// ---- Base64 ----------------------------------------------------------------------------

TEST(EncodeBase64, KnownTexts) {
    const std::string all = ZeroToN(256);
    const std::string allText =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+"
        "P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9"
        "fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8"
        "vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7"
        "/P3+/w==";
    const std::vector<Encoding> cases = {
        // RFC 4648 section 10
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        // every byte value, in the three final-group shapes
        {all, allText},
        {all.substr(0, 255), allText.substr(0, 340)},
        {all.substr(0, 254), allText.substr(0, 338) + "0="},
        {"\xFF\xFF\xFF", "////"},
        {"\xFB\xEF\xBE", "++++"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(AsBytes(c.input)));
        EXPECT_EQ(EncodeBase64(AsBytes(c.input)), c.text);
    }
}

TEST(EncodeBase64, LengthAndPaddingForEveryFinalGroup) {
    PseudoRandom random(641);
    for (std::size_t n = 0; n <= 1000; ++n) {
        SCOPED_TRACE(n);
        const std::string text = EncodeBase64(random.NextBytes(n));
        ASSERT_EQ(text.size(), 4 * ((n + 2) / 3));
        std::size_t padding = 0;
        while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
        ASSERT_EQ(padding, (3 - n % 3) % 3);
        // No line breaks however long.
        ASSERT_EQ(text.find_first_of("\r\n"), std::string::npos);
    }
}

#ifdef VELMORA_TEST_WITH_OPENSSL
TEST(EncodeBase64, MatchesOpenSslForEveryLengthUpTo1000) {
    PseudoRandom random(642);
    for (std::size_t n = 0; n <= 1000; ++n) {
        SCOPED_TRACE(n);
        const Bytes bytes = random.NextBytes(n);
        std::vector<unsigned char> expected(4 * ((n + 2) / 3) + 1);
        const int written = EVP_EncodeBlock(expected.data(), bytes.data(), static_cast<int>(n));
        ASSERT_EQ(EncodeBase64(bytes),
                  std::string(reinterpret_cast<const char*>(expected.data()), static_cast<std::size_t>(written)));
    }
}
#endif

// ---- Base32 ----------------------------------------------------------------------------

// Written differently on purpose: one bit at a time, five to a character.
std::string ReferenceBase32(ByteView bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string text;
    unsigned index = 0;
    int bits = 0;
    for (std::uint8_t b : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            index = (index << 1) | ((b >> bit) & 1u);
            if (++bits == 5) {
                text.push_back(kAlphabet[index]);
                index = 0;
                bits = 0;
            }
        }
    }
    if (bits > 0) {
        text.push_back(kAlphabet[index << (5 - bits)]);
    }
    while (text.size() % 8 != 0) text.push_back('=');
    return text;
}

TEST(EncodeBase32, KnownTexts) {
    const std::vector<Encoding> cases = {
        // RFC 4648 section 10
        {"", ""},
        {"f", "MY======"},
        {"fo", "MZXQ===="},
        {"foo", "MZXW6==="},
        {"foob", "MZXW6YQ="},
        {"fooba", "MZXW6YTB"},
        {"foobar", "MZXW6YTBOI======"},
        // one to five bytes
        {"A", "IE======"},
        {"AB", "IFBA===="},
        {"ABC", "IFBEG==="},
        {"ABCD", "IFBEGRA="},
        {"ABCDE", "IFBEGRCF"},
        {"\xFF\xFF\xFF\xFF\xFF", "77777777"},
        {std::string(5, '\0'), "AAAAAAAA"},
        {ZeroToN(256),
         "AAAQEAYEAUDAOCAJBIFQYDIOB4IBCEQTCQKRMFYYDENBWHA5DYPSAIJCEMSCKJRHFAUSUKZMFUXC6MBRGIZTINJW"
         "G44DSOR3HQ6T4P2AIFBEGRCFIZDUQSKKJNGE2TSPKBIVEU2UKVLFOWCZLJNVYXK6L5QGCYTDMRSWMZ3INFVGW3DN"
         "NZXXA4LSON2HK5TXPB4XU634PV7H7AEBQKBYJBMGQ6EITCULRSGY5D4QSGJJHFEVS2LZRGM2TOOJ3HU7UCQ2FI5E"
         "UWTKPKFJVKV2ZLNOV6YLDMVTWS23NN5YXG5LXPF5X274BQOCYPCMLRWHZDE4VS6MZXHM7UGR2LJ5JVOW27MNTWW3"
         "3TO55X7A4HROHZHF43T6R2PK5PWO33XP6DY7F47U6X3PP6HZ7L57Z7P674======"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(AsBytes(c.input)));
        EXPECT_EQ(EncodeBase32(AsBytes(c.input)), c.text);
    }
}

TEST(EncodeBase32, SixtyFourBytesEndInOnePad) {
    const std::string text = EncodeBase32(PseudoRandom(321).NextBytes(64));
    EXPECT_EQ(text.size(), 104u);
    EXPECT_EQ(text.back(), '=');
    EXPECT_NE(text[text.size() - 2], '=');
}

TEST(EncodeBase32, MatchesBitByBitReferenceForEveryLengthUpTo1000) {
    PseudoRandom random(322);
    for (std::size_t n = 0; n <= 1000; ++n) {
        SCOPED_TRACE(n);
        const Bytes bytes = random.NextBytes(n);
        const std::string text = EncodeBase32(bytes);
        ASSERT_EQ(text.size(), 8 * ((n + 4) / 5));
        ASSERT_EQ(text, ReferenceBase32(bytes));
    }
}

// ---- FilterText ------------------------------------------------------------------------

TEST(FilterText, KeepsAtMostSixteenOfASmallCharacterSet) {
    const std::vector<Encoding> cases = {
        {"Coffee 2x", "coffee2x"},
        {"Item-Nr.12345678901234", "item#nr#12345678"},  // cut after removal, before replacement
        {"ABC", "abc"},
        {"", ""},
        {"     ", ""},
        {"12345678901234567890", "1234567890123456"},
        {"a#b", "a#b"},                                   // a "#" of the host's stays
        {"\xC4pfel", "#pfel"},                            // a letter with a diacritic
        {"\x80\xFF", "##"},
        {"~!@$%^&*()_+", "############"},
        {"\t\r\nTea\x7F\x01\x1F", "tea"},                 // control characters and DEL vanish
        {std::string("t\0e\0a", 5), "tea"},
        {"a b c d e f g h i j k l m n o p q r", "abcdefghijklmnop"},
        {std::string(20, '\xE9'), std::string(16, '#')},  // high characters count towards 16
        {"Z[\\]^_`az{", "z######az#"},                     // the edges of the letter ranges
        {"/09:", "#09#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(AsBytes(c.input)));
        EXPECT_EQ(FilterText(c.input), c.text);
    }
}

TEST(FilterText, LongTextsStopAtSixteen) {
    std::string text(100000, ' ');
    text += "Final Words Of A Long Text";
    EXPECT_EQ(FilterText(text), "finalwordsofalon");
}

}  // namespace
}  // namespace velmora
