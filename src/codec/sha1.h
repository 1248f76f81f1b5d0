#pragma once

#include <array>
#include <cstdint>

#include "codec/bytes.h"

namespace velmora {

using Sha1 = std::array<std::uint8_t, 20>;

// FIPS 180-4 SHA-1; the working copies of the final padded blocks are wiped before returning.
Sha1 Sha1Digest(ByteView message);

}  // namespace velmora
