// The module's commands, built byte for byte and sent through the card state.
// On 0 the response variable points at the answer text, valid until the next driver call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result_code.h"
#include "card/card_state.h"

namespace velmora {

inline constexpr std::size_t kMaxCommandDataBytes = 255;

ResultCode GetInformationData(Card& card, const char** response, std::int32_t* extra);
ResultCode GetBookedMonthsData(Card& card, const char** response, std::int32_t* extra);
// data: hexadecimal text, spaced or compact. Data beyond 255 bytes is refused with
// RC_CONVERSION_FAILED before anything reaches the driver.
ResultCode SendTransactionCommand(Card& card, std::string_view data, const char** response, std::int32_t* extra);
ResultCode SendReportCommand(Card& card, std::string_view p1, std::string_view data, const char** response,
                             std::int32_t* extra);
// Reads the whole certificate file into certificateText, the compact hex digits of its
// blocks; on 0 the response points at that text. A first block that does not state the
// file's length gives RC_BAD_RESPONSE.
ResultCode ReadCertificateFile(Card& card, std::string& certificateText, const char** response,
                               std::int32_t* extra);

}  // namespace velmora
