// The module's commands, built byte for byte and sent through the card state. The driver's
// text form of every command is made here, and its answers read into a HexAnswer by the
// card state: nowhere else does the library see the driver's hexadecimal text.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result_code.h"
#include "card/card_state.h"
#include "codec/bytes.h"
#include "codec/hex_answer.h"

namespace velmora {

inline constexpr std::size_t kMaxCommandDataBytes = 255;

// On 0 the answer holds the module's answer.
ResultCode GetInformationData(Card& card, HexAnswer& answer);
ResultCode GetBookedMonthsData(Card& card, HexAnswer& answer);
// The record as the transaction command's data. Over 255 bytes: RC_CONVERSION_FAILED before
// anything reaches the driver.
ResultCode SendTransactionCommand(Card& card, ByteView record, HexAnswer& answer);
// requestText: the request as hexadecimal text, spaced or compact, sent as it stands. More
// than 255 bytes of it: RC_CONVERSION_FAILED before anything reaches the driver. A trace
// masks the last secretDigits digits of the request (an activation code).
ResultCode SendReportCommand(Card& card, std::string_view p1, std::string_view requestText, HexAnswer& answer,
                             std::size_t secretDigits = 0);
// Reads the whole certificate file: on 0, certificate holds its bytes. A first block that
// does not state the file's length gives RC_BAD_RESPONSE.
ResultCode ReadCertificateFile(Card& card, HexAnswer& certificate);

}  // namespace velmora
