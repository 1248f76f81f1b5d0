// Signing a sale: the transaction record, the module's answer and the receipt records.
#pragma once

#include <string_view>

#include "base/records.h"
#include "base/result_code.h"
#include "info/module_information.h"
#include "transaction/rates_and_items.h"

namespace velmora {

struct TransactionTexts {
    std::string_view year, month, day, hour, minute, text, flagC9, flagCA;
};

// QOR_TRANSACTION's work: appends the receipt records; the caller discards them on failure.
// Refused before the module signs: a sale whose module generation cannot be read (the
// read's code, also one remembered by a marked item), and a sale whose records might not fit
// the host's buffer (RC_OUTPUT_BUFFER), so that a signed sale of an answer within
// kMaxSignAnswerBytes always reaches the host.
ResultCode SignTransaction(const TransactionTexts& texts, const SaleState& sale, Module& module,
                           const OutputRoom& room, Records& records);

}  // namespace velmora
