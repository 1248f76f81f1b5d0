// What a failed QOR_TRANSACTION did in the module, told from the module's sale counter C5
// read before the sale and again after the failure, whatever the result code: a driver's
// result may equal one of the library's codes after the module has executed the command.
// The emulator's C5 counts its sales; another module's C5 is not known to, so its outcome
// stays unknown. On a reader shared with other programs, a C5 one higher may be theirs.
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

struct SaleOutcome {
    std::optional<bool> counted;  // none: unknown
    std::string message;          // one sentence for a person, saying what to do
};

// before: read before the sale (result 0); after: read after the failed QOR_TRANSACTION.
// sharedReader: other programs may use the module between the two readings.
SaleOutcome JudgeSaleOutcome(const CounterReading& before, const CounterReading& after, bool sharedReader);

// Whether the reader is shared: the driver is velmora_pcsc (driver: the name given to
// LOAD_INTERFACE, a folder may come first) and the setting VELMORA_PCSC_SHARED is "1".
bool SharesTheReader(const std::string& driver, const char* sharedSetting);

}  // namespace velmora_cli
