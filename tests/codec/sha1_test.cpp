#include "codec/sha1.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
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

#if defined(__x86_64__) || defined(__i386__)
constexpr const char* kNoShaInstructions =
    "the SHA-instructions path did not run: the processor (or the emulator: valgrind, qemu) does not "
    "report SHA, SSSE3 and SSE4.1 in CPUID";
#else
constexpr const char* kNoShaInstructions = "the SHA-instructions path did not run: not an x86 build";
#endif

// The digest Sha1Digest picks (no path given) or that of the path given; the cases of a path
// the processor cannot run are skipped, saying so.
class Sha1DigestByPath : public ::testing::TestWithParam<std::optional<Sha1Path>> {
protected:
    void SetUp() override {
        if (GetParam() == Sha1Path::ShaInstructions && !ProcessorHasShaInstructions()) {
            GTEST_SKIP() << kNoShaInstructions;
        }
    }

    static Sha1 Digest(ByteView message) {
        if (!GetParam()) return Sha1Digest(message);
        const std::optional<Sha1> digest = Sha1Digest(message, *GetParam());
        EXPECT_TRUE(digest.has_value());
        return digest.value_or(Sha1{});
    }

    static std::string DigestHex(ByteView message) {
        std::string hex = Hex(Digest(message));
        for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return hex;
    }
};

struct KnownDigest {
    std::string message;
    std::string digest;  // lower-case hexadecimal, as the standard prints it
};

TEST_P(Sha1DigestByPath, KnownDigests) {
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
    const std::vector<KnownDigest> cases = {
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

TEST_P(Sha1DigestByPath, OneMillionLetterA) {
    const std::string message(1000000, 'a');
    EXPECT_EQ(DigestHex(AsBytes(message)), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

#ifdef VELMORA_TEST_WITH_OPENSSL
TEST_P(Sha1DigestByPath, MatchesOpenSslForEveryLengthUpTo1000) {
    PseudoRandom random(1801);
    for (std::size_t n = 0; n <= 1000; ++n) {
        SCOPED_TRACE(n);
        const Bytes message = random.NextBytes(n);
        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int expectedSize = 0;
        ASSERT_EQ(EVP_Digest(message.data(), message.size(), expected, &expectedSize, EVP_sha1(), nullptr), 1);
        ASSERT_EQ(expectedSize, 20u);
        ASSERT_EQ(Hex(Digest(message)), Hex(ByteView(expected, expectedSize)));
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Paths, Sha1DigestByPath,
                         ::testing::Values(std::nullopt, Sha1Path::Scalar, Sha1Path::ShaInstructions),
                         [](const ::testing::TestParamInfo<std::optional<Sha1Path>>& path) {
                             if (!path.param) return std::string("Chosen");
                             return std::string(*path.param == Sha1Path::Scalar ? "Scalar" : "ShaInstructions");
                         });

// Every length to 1000 and a few of many blocks, each starting at another offset from a
// 16-byte boundary: the SHA instructions load the message sixteen bytes at a time.
TEST(Sha1Paths, AgreeForEveryLengthAndAlignment) {
    if (!ProcessorHasShaInstructions()) GTEST_SKIP() << kNoShaInstructions;
    PseudoRandom random(2718);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 1000; ++n) lengths.push_back(n);
    for (std::size_t n : {4095u, 4096u, 4097u, 65536u + 55u, 65536u + 56u}) lengths.push_back(n);
    for (std::size_t n : lengths) {
        SCOPED_TRACE(n);
        const Bytes buffer = random.NextBytes(n + 16);
        const ByteView message(buffer.data() + n % 16, n);
        const std::optional<Sha1> scalar = Sha1Digest(message, Sha1Path::Scalar);
        const std::optional<Sha1> instructions = Sha1Digest(message, Sha1Path::ShaInstructions);
        ASSERT_TRUE(scalar.has_value());
        ASSERT_TRUE(instructions.has_value());
        ASSERT_EQ(Hex(*instructions), Hex(*scalar));
        ASSERT_EQ(Hex(Sha1Digest(message)), Hex(*scalar));
    }
}

// Asked for a path it cannot run, Sha1Digest answers nothing rather than fault or fall back.
TEST(Sha1Paths, ShaInstructionsOnlyWhereTheProcessorHasThem) {
    const std::string message = "abc";
    EXPECT_EQ(Sha1Digest(AsBytes(message), Sha1Path::ShaInstructions).has_value(), ProcessorHasShaInstructions());
    EXPECT_TRUE(Sha1Digest(AsBytes(message), Sha1Path::Scalar).has_value());
#if !defined(__x86_64__) && !defined(__i386__)
    EXPECT_FALSE(ProcessorHasShaInstructions());
#endif
}

// The run-time check against the compiler's own reading of CPUID (gcc's; clang 14 has no "sha").
TEST(Sha1Paths, DetectionMatchesTheCompilersCpuModel) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
    __builtin_cpu_init();
    const bool expected = __builtin_cpu_supports("sha") && __builtin_cpu_supports("ssse3") &&
                          __builtin_cpu_supports("sse4.1");
    EXPECT_EQ(ProcessorHasShaInstructions(), expected);
#else
    GTEST_SKIP() << "no compiler CPU model with the SHA feature in this build (gcc on x86 only)";
#endif
}

}  // namespace
}  // namespace velmora
