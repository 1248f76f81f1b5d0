#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "codec/bytes.h"

namespace velmora {

using Sha1 = std::array<std::uint8_t, 20>;

// FIPS 180-4 SHA-1; the working copies of the final padded blocks are wiped before returning.
// Uses the processor's SHA instructions where it reports them, the portable code elsewhere.
Sha1 Sha1Digest(ByteView message);

// The two ways of computing the digest, for the tests and the benchmark to run each one.
enum class Sha1Path {
    Scalar,           // portable C++, every processor
    ShaInstructions,  // x86 SHA extensions (sha1rnds4 ...), with SSSE3 and SSE4.1
};

// True where this is an x86 build and the processor reports SHA, SSSE3 and SSE4.1 in CPUID;
// checked once.
bool ProcessorHasShaInstructions();

// The digest computed by the path given; nothing when this processor or build cannot run it.
std::optional<Sha1> Sha1Digest(ByteView message, Sha1Path path);

}  // namespace velmora
