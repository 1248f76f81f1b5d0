// The driver's results: its own small codes, status words, and PC/SC codes.
#pragma once

#include <cstdint>
#include <string>

#include "pcsc_api.h"

namespace velmora_pcsc {

// The project version as major * 10000 + minor * 100 + patch.
inline constexpr std::int32_t kDriverVersion = VELMORA_VERSION_NUMBER;

inline constexpr std::int32_t kOk = 0;
// START_CARD
inline constexpr std::int32_t kNoService = 1;       // the PC/SC service is not running
inline constexpr std::int32_t kNoReader = 2;        // no reader attached
inline constexpr std::int32_t kNoCard = 5;          // no card in the reader(s) to choose from
inline constexpr std::int32_t kReaderNotFound = 6;  // no reader name contains VELMORA_PCSC_READER
// CARD_APDU
inline constexpr std::int32_t kCardReset = 3;    // the card was reset: START_CARD again
inline constexpr std::int32_t kCardRemoved = 4;  // the card (or the connection to it) is gone
inline constexpr std::int32_t kBadCommand = 7;   // the command text is not whole hex bytes
inline constexpr std::int32_t kBadStatus = 8;    // the answer ends in no status word (6X XX, 9X XX)

// What a result means, for the trace: the driver's own codes above and the PC/SC codes
// (by name, e.g. "SCARD_E_SHARING_VIOLATION: another program is using the card"); empty for
// success and status words.
std::string ResultMeaning(std::int32_t result);

// A PC/SC code as the 32-bit result: SCARD_E_NO_SERVICE (0x8010001D) gives -2146435043.
std::int32_t PcscResult(LONG code);
// "SCARD_E_NO_SERVICE" and the like; "unknown" for codes not listed.
const char* PcscCodeName(LONG code);

}  // namespace velmora_pcsc
