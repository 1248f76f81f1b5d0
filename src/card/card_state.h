// Card state: the card is started and the module application selected once, and
// forgotten when the driver reports a reset (3) or a removed card (4).
#pragma once

#include <cstdint>

#include "base/result_code.h"

namespace velmora {

ResultCode EnsureCardReady();
// Hands one command to CARD_APDU. On 0 *response points at a text (never null).
ResultCode SendApdu(const char* command, const char** response, std::int32_t* extra);
void ResetCardState() noexcept;

bool CardStarted() noexcept;
bool ApplicationSelected() noexcept;
// Counts the card starts attempted; a value read about the module holds only while it stays
// the same.
std::uint64_t CardSession() noexcept;

}  // namespace velmora
