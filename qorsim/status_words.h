// ISO 7816-4 status words that the emulated module answers with.
#pragma once

#include <cstdint>

namespace qorsim {

enum StatusWord : std::uint16_t {
    kSwSuccess = 0x9000,
    kSwMemoryFailure = 0x6581,
    kSwWrongLength = 0x6700,
    kSwConditionsNotSatisfied = 0x6985,
    kSwNoCurrentFile = 0x6986,
    kSwWrongData = 0x6A80,
    kSwFileNotFound = 0x6A82,
    kSwWrongParameters = 0x6A86,
    kSwDataNotFound = 0x6A88,
    kSwOffsetBeyondEnd = 0x6B00,
    kSwUnknownInstruction = 0x6D00,
    kSwClassNotSupported = 0x6E00,
};

}  // namespace qorsim
