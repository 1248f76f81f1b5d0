#include "transaction/transaction.h"

namespace velmora {

ResultCode SignTransaction(const TransactionTexts&) { return RC_NOT_AVAILABLE; }
void ReleaseTransactionTexts() noexcept {}

}  // namespace velmora
