#include "codec/sha1.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
// drop; stores through a volatile pointer must be performed.
void WipeBytes(void* area, std::size_t size) {
    volatile auto* p = static_cast<volatile std::uint8_t*>(area);
    for (std::size_t i = 0; i < size; ++i) {
        p[i] = 0;
    }
}

using CompressBlocksFunction = void (*)(Sha1State&, const std::uint8_t* blocks, std::size_t count);

// Each compressor wipes its message schedule before returning, so the schedule of the final
// blocks never outlives the digest.
void CompressBlocksScalar(Sha1State& state, const std::uint8_t* blocks, std::size_t count) {
    std::uint32_t schedule[80];
    for (std::size_t i = 0; i < count; ++i) {
        CompressBlock(state, blocks + i * kBlockSize, schedule);
    }
    WipeBytes(schedule, sizeof schedule);
}

Sha1 DigestWith(ByteView message, CompressBlocksFunction compressBlocks) {
    Sha1State state;

    const std::size_t n = message.size();
    const std::size_t wholeBlocks = n / kBlockSize;
    if (wholeBlocks > 0) {
        compressBlocks(state, message.data(), wholeBlocks);
    }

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
    compressBlocks(state, tail, tailSize / kBlockSize);
    WipeBytes(tail, sizeof tail);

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

Sha1 Sha1Digest(ByteView message) {
    return DigestWith(message, CompressBlocksScalar);
}

}  // namespace velmora
