// What a failed QOR_TRANSACTION did in the module, told from the module's sale counter
// read before the sale and again after the failure. The emulator's C5 counts its sales;
// another module's C5 is not known to, so its outcome stays unknown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora_cli {

// QOR_INFORMATION's result and the two records that tell the outcome.
struct CounterReading {
    int32_t result = 0;
    std::string version;      // C2
    std::string saleCounter;  // C5
};

// False for the results QOR_TRANSACTION gives before it sends the sale to the module.
bool ReachedTheModule(int32_t transactionResult);

struct SaleOutcome {
    std::optional<bool> counted;  // none: unknown
    std::string message;          // one sentence for a person, saying what to do
};

// before: read before the sale (result 0); after: read after the failed signing exchange.
SaleOutcome JudgeSaleOutcome(const CounterReading& before, const CounterReading& after);

}  // namespace velmora_cli
