// Signing a sale: the transaction record, the module's answer and the receipt records.
#pragma once

#include <string_view>

#include "boundary/result_code.h"

namespace velmora {

struct TransactionTexts {
    std::string_view year, month, day, hour, minute, text, flagC9, flagCA;
};

// QOR_TRANSACTION's work: appends the receipt records; the caller discards them on failure.
ResultCode SignTransaction(const TransactionTexts& texts);
void ReleaseTransactionTexts() noexcept;

}  // namespace velmora
