// Signing a sale: the transaction record, the module's answer and the receipt records.
#pragma once

#include <string_view>

#include "base/records.h"
#include "base/result_code.h"

namespace velmora {

struct TransactionTexts {
    std::string_view year, month, day, hour, minute, text, flagC9, flagCA;
};

// QOR_TRANSACTION's work: appends the receipt records; the caller discards them on failure.
// A sale whose records might not fit the host's buffer is refused with RC_OUTPUT_BUFFER
// before the module signs it: a signed sale always reaches the host.
ResultCode SignTransaction(const TransactionTexts& texts, const OutputRoom& room, Records& records);
void ReleaseTransactionTexts() noexcept;

}  // namespace velmora
