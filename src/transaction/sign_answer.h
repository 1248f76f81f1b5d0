// The exchange that has the module sign a transaction record, and the receipt records made
// from its answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/records.h"
#include "base/result_code.h"
#include "card/card_state.h"
#include "codec/bytes.h"
#include "codec/hex_answer.h"

namespace velmora {

// The module answers the signing command with at most 256 data bytes (Le 00); a driver may
// leave the status word in the answer. The room checked before signing holds the records of
// any answer within this bound.
inline constexpr std::size_t kMaxSignAnswerBytes = 258;

// The most characters that the records "REQ" to "QR" can take for a record of recordBytes
// bytes: "REQ" exactly, the answer's records for the largest answer the module can give.
std::size_t MaxSignRecordsLength(std::size_t recordBytes) noexcept;

// Appends "REQ", sends the record with the transaction command and, when the exchange
// succeeds, decodes the answer, whatever its length: 0, the exchange's code, or
// RC_BAD_RESPONSE.
ResultCode SendTransaction(Card& card, ByteView record, Records& records);
// Appends "RES", "C4", "C5", "CB", "9E" (for a signature) and "QR". ConversionFailure for
// an answer that does not decode, a signature cut short of its length byte included; never
// reads beyond the answer.
// request: the record the module signed; it and the answer make the QR text.
void DecodeSignAnswer(ByteView request, const HexAnswer& answer, Records& records);

void AppendTransactionRequestRecord(Records& records, ByteView record);
// The request's bytes, then the answer's, in Base64 safe in a URL.
void AppendQrRecord(Records& records, ByteView request, ByteView answer);

}  // namespace velmora
