#include "codec/sha1.h"

#include <gtest/gtest.h>

#include <cctype>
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

struct Digest {
    std::string message;
    std::string digest;  // lower-case hexadecimal, as the standard prints it
};

std::string DigestHex(ByteView message) {
    std::string hex = Hex(Sha1Digest(message));
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

TEST(Sha1Digest, KnownDigests) {
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
    const std::vector<Digest> cases = {
        // FIPS 180-4 examples
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        // one final block or two: the padding needs nine free bytes
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
        {allBytes, "4916d6bdb7f78e6803698cab32d1586ea457dfc8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(DigestHex(AsBytes(c.message)), c.digest);
    }
}

TEST(Sha1Digest, OneMillionLetterA) {
    const std::string message(1000000, 'a');
    EXPECT_EQ(DigestHex(AsBytes(message)), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

#ifdef VELMORA_TEST_WITH_OPENSSL
TEST(Sha1Digest, MatchesOpenSslForEveryLengthUpTo1000) {
    PseudoRandom random(1801);
    for (std::size_t n = 0; n <= 1000; ++n) {
        SCOPED_TRACE(n);
        const Bytes message = random.NextBytes(n);
        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int expectedSize = 0;
        ASSERT_EQ(EVP_Digest(message.data(), message.size(), expected, &expectedSize, EVP_sha1(), nullptr), 1);
        ASSERT_EQ(expectedSize, 20u);
        ASSERT_EQ(Hex(Sha1Digest(message)), Hex(ByteView(expected, expectedSize)));
    }
}
#endif

}  // namespace
}  // namespace velmora
