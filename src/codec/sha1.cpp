#include "codec/sha1.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VELMORA_SHA1_X86 1
#include <cpuid.h>
#include <immintrin.h>
// Only these functions use the SHA, SSSE3 and SSE4.1 instructions: the rest of the library
// still runs on any processor with SSE2, and these run only where CPUID reports them.
#define VELMORA_SHA_INSTRUCTIONS __attribute__((target("sha,sse4.1,ssse3")))
#endif

namespace velmora {

namespace {

constexpr std::size_t kBlockSize = 64;

struct Sha1State {
    std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
};

constexpr std::uint32_t RotateLeft(std::uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

constexpr std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
           (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// The schedule belongs to the caller so that it can be wiped with the final blocks.
void CompressBlock(Sha1State& state, const std::uint8_t* block, std::uint32_t (&w)[80]) {
    for (unsigned t = 0; t < 16; ++t) {
        w[t] = LoadBigEndian32(block + 4 * t);
    }
    for (unsigned t = 16; t < 80; ++t) {
        w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }
    std::uint32_t a = state.h[0], b = state.h[1], c = state.h[2], d = state.h[3], e = state.h[4];
    for (unsigned t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t temp = RotateLeft(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    state.h[0] += a;
    state.h[1] += b;
    state.h[2] += c;
    state.h[3] += d;
    state.h[4] += e;
}

// The buffers die right after this, so a plain memset is a dead store the optimiser may
// drop; the empty assembly that may read the area makes it keep the zeros.
void WipeBytes(void* area, std::size_t size) {
    std::memset(area, 0, size);
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

// A compressor takes the message's whole blocks, then the padded final blocks, and wipes its
// message schedule before returning, so the schedule of the final blocks never outlives the digest.
using CompressFunction = void (*)(Sha1State&, ByteView wholeBlocks, ByteView finalBlocks);

void CompressScalar(Sha1State& state, ByteView wholeBlocks, ByteView finalBlocks) {
    std::uint32_t schedule[80];
    for (const ByteView blocks : {wholeBlocks, finalBlocks}) {
        for (std::size_t offset = 0; offset < blocks.size(); offset += kBlockSize) {
            CompressBlock(state, blocks.data() + offset, schedule);
        }
    }
    WipeBytes(schedule, sizeof schedule);
}

#ifdef VELMORA_SHA1_X86

// CPUID leaf 1, ECX: SSSE3 and SSE4.1; leaf 7 subleaf 0, EBX: SHA.
constexpr unsigned kCpuidSsse3 = 1u << 9;
constexpr unsigned kCpuidSse41 = 1u << 19;
constexpr unsigned kCpuidSha = 1u << 29;

bool DetectShaInstructions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool ssse3AndSse41 = (ecx & kCpuidSsse3) != 0 && (ecx & kCpuidSse41) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return ssse3AndSse41 && (ebx & kCpuidSha) != 0;
}

// Four big-endian message words with the first in the top lane, as the SHA instructions
// take them: the 16 bytes in reverse order.
VELMORA_SHA_INSTRUCTIONS inline __m128i LoadWords(const std::uint8_t* bytes) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), reverse);
}

// Rounds 4g to 4g+3. schedule[g % 4] ends up holding words 4g to 4g+3; for g >= 4 they come
// from the four groups before: W[t] = (W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]) rol 1.
// abcdBefore is A, B, C, D as they were before the previous group: E for this group is its A
// rotated by 30 (the first group takes E from `e`).
template <int Group>
VELMORA_SHA_INSTRUCTIONS inline void FourRounds(__m128i& abcd, __m128i& abcdBefore,
                                                __m128i (&schedule)[4], __m128i e) {
    constexpr int slot = Group % 4;
    if constexpr (Group >= 4) {
        const __m128i partial = _mm_xor_si128(
            _mm_sha1msg1_epu32(schedule[slot], schedule[(Group + 1) % 4]), schedule[(Group + 2) % 4]);
        schedule[slot] = _mm_sha1msg2_epu32(partial, schedule[(Group + 3) % 4]);
    }
    __m128i wordsAndE;
    if constexpr (Group == 0) {
        wordsAndE = _mm_add_epi32(schedule[slot], e);
    } else {
        wordsAndE = _mm_sha1nexte_epu32(abcdBefore, schedule[slot]);
    }
    abcdBefore = abcd;
    // The immediate picks f and K of rounds 0-19, 20-39, 40-59 or 60-79.
    abcd = _mm_sha1rnds4_epu32(abcd, wordsAndE, Group / 5);
}

template <int... Groups>
VELMORA_SHA_INSTRUCTIONS inline void EightyRounds(std::integer_sequence<int, Groups...>, __m128i& abcd,
                                                  __m128i& abcdBefore, __m128i (&schedule)[4], __m128i e) {
    (FourRounds<Groups>(abcd, abcdBefore, schedule, e), ...);
}

VELMORA_SHA_INSTRUCTIONS void CompressShaInstructions(Sha1State& state, ByteView wholeBlocks,
                                                      ByteView finalBlocks) {
    // A in the top lane of abcd; E in the top lane of e, its other lanes zero.
    __m128i abcd = _mm_set_epi32(static_cast<int>(state.h[0]), static_cast<int>(state.h[1]),
                                 static_cast<int>(state.h[2]), static_cast<int>(state.h[3]));
    __m128i e = _mm_set_epi32(static_cast<int>(state.h[4]), 0, 0, 0);
    __m128i schedule[4];
    for (const ByteView blocks : {wholeBlocks, finalBlocks}) {
        for (std::size_t offset = 0; offset < blocks.size(); offset += kBlockSize) {
            const std::uint8_t* block = blocks.data() + offset;
            schedule[0] = LoadWords(block);
            schedule[1] = LoadWords(block + 16);
            schedule[2] = LoadWords(block + 32);
            schedule[3] = LoadWords(block + 48);
            const __m128i abcdStart = abcd;
            __m128i abcdBefore = abcd;
            EightyRounds(std::make_integer_sequence<int, 20>{}, abcd, abcdBefore, schedule, e);
            // E after the last round is A before the last four, rotated by 30.
            e = _mm_sha1nexte_epu32(abcdBefore, e);
            abcd = _mm_add_epi32(abcd, abcdStart);
        }
    }
    state.h[0] = static_cast<std::uint32_t>(_mm_extract_epi32(abcd, 3));
    state.h[1] = static_cast<std::uint32_t>(_mm_extract_epi32(abcd, 2));
    state.h[2] = static_cast<std::uint32_t>(_mm_extract_epi32(abcd, 1));
    state.h[3] = static_cast<std::uint32_t>(_mm_extract_epi32(abcd, 0));
    state.h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
    WipeBytes(schedule, sizeof schedule);
}

#endif  // VELMORA_SHA1_X86

Sha1 DigestWith(ByteView message, CompressFunction compress) {
    Sha1State state;

    const std::size_t n = message.size();
    const std::size_t wholeBlocks = n / kBlockSize;
    // The rest of the message, the 80 byte, zeros and the 64-bit bit count: one block,
    // or two when the rest leaves fewer than nine bytes free.
    std::uint8_t tail[2 * kBlockSize] = {};
    const std::size_t rest = n - wholeBlocks * kBlockSize;
    if (rest > 0) {
        std::memcpy(tail, message.data() + wholeBlocks * kBlockSize, rest);
    }
    tail[rest] = 0x80;
    const std::size_t tailSize = (rest + 9 <= kBlockSize) ? kBlockSize : 2 * kBlockSize;
    const std::uint64_t bitCount = static_cast<std::uint64_t>(n) << 3;
    for (unsigned k = 0; k < 8; ++k) {
        tail[tailSize - 1 - k] = static_cast<std::uint8_t>(bitCount >> (8 * k));
    }
    compress(state, message.first(wholeBlocks * kBlockSize), ByteView(tail, tailSize));
    WipeBytes(tail, tailSize);

    Sha1 digest;
    for (unsigned i = 0; i < 5; ++i) {
        digest[4 * i] = static_cast<std::uint8_t>(state.h[i] >> 24);
        digest[4 * i + 1] = static_cast<std::uint8_t>(state.h[i] >> 16);
        digest[4 * i + 2] = static_cast<std::uint8_t>(state.h[i] >> 8);
        digest[4 * i + 3] = static_cast<std::uint8_t>(state.h[i]);
    }
    return digest;
}

}  // namespace

bool ProcessorHasShaInstructions() {
#ifdef VELMORA_SHA1_X86
    // Initialised once, also under concurrent first calls.
    static const bool hasShaInstructions = DetectShaInstructions();
    return hasShaInstructions;
#else
    return false;
#endif
}

Sha1 Sha1Digest(ByteView message) {
#ifdef VELMORA_SHA1_X86
    if (ProcessorHasShaInstructions()) {
        return DigestWith(message, CompressShaInstructions);
    }
#endif
    return DigestWith(message, CompressScalar);
}

std::optional<Sha1> Sha1Digest(ByteView message, Sha1Path path) {
    switch (path) {
        case Sha1Path::Scalar:
            return DigestWith(message, CompressScalar);
        case Sha1Path::ShaInstructions:
#ifdef VELMORA_SHA1_X86
            if (ProcessorHasShaInstructions()) {
                return DigestWith(message, CompressShaInstructions);
            }
#endif
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace velmora
