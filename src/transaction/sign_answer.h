// The exchange that has the module sign a transaction record, and the receipt records made
// from its answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/records.h"
#include "base/result_code.h"
#include "codec/bytes.h"

namespace velmora {

// The module answers the signing command with at most 256 data bytes (Le 00); a driver may
// leave the status word in the answer. A longer answer breaks the driver's contract.
inline constexpr std::size_t kMaxSignAnswerBytes = 258;

// The most characters that the records "REQ" to "QR" can take for a record of recordBytes
// bytes: "REQ" exactly, the answer's records for the largest answer the module can give.
std::size_t MaxSignRecordsLength(std::size_t recordBytes) noexcept;

// Appends "REQ", sends the record with the transaction command and, when the exchange
// succeeds, decodes the answer: 0, the exchange's code, or RC_BAD_RESPONSE (also for an
// answer longer than kMaxSignAnswerBytes).
ResultCode SendTransaction(ByteView record, Records& records);
// Appends "RES", "C4", "C5", "CB", "9E" (for a signature) and "QR". ConversionFailure for
// an answer that does not decode; never reads beyond the answer.
void DecodeSignAnswer(std::string_view answer, Records& records);

void AppendTransactionRequestRecord(Records& records, ByteView record);
void AppendTransactionResponseRecord(Records& records, std::string_view answerDigits);
void AppendQrRecord(Records& records);

// Request digits, then the answer's, then the QR text; kept until the next transaction.
const std::string& QrText() noexcept;
void ReleaseQrText() noexcept;

}  // namespace velmora
