// The exchange that has the module sign a transaction record, and the receipt records made
// from its answer.
#pragma once

#include <string>
#include <string_view>

#include "boundary/result_code.h"
#include "codec/bytes.h"

namespace velmora {

// Appends "REQ", sends the record with the transaction command and, when the exchange
// succeeds, decodes the answer: 0, the exchange's code, or RC_BAD_RESPONSE.
ResultCode SendTransaction(ByteView record);
// Appends "RES", "C4", "C5", "CB", "9E" (for a signature) and "QR". ConversionFailure for
// an answer that does not decode; never reads beyond the answer.
void DecodeSignAnswer(std::string_view answer);

void AppendTransactionRequestRecord(ByteView record);
void AppendTransactionResponseRecord(std::string_view answerDigits);
void AppendQrRecord();

// Request digits, then the answer's, then the QR text; kept until the next transaction.
const std::string& QrText() noexcept;
void ReleaseQrText() noexcept;

}  // namespace velmora
