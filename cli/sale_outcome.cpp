#include "sale_outcome.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "result_codes.h"

namespace velmora_cli {
namespace {

std::optional<long long> Number(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

bool IsEmulator(const CounterReading& reading) { return reading.version.rfind("QORSIM", 0) == 0; }

SaleOutcome Unknown(const std::string& why, const std::string& check) {
    return {std::nullopt, "whether the module counted this sale is unknown (" + why + "): do not sign it again before " +
                              check};
}

}  // namespace

SaleOutcome JudgeSaleOutcome(const CounterReading& before, const CounterReading& after, bool sharedReader) {
    if (!IsEmulator(before)) {
        return Unknown("the module's version C2 \"" + before.version +
                           "\" is not the emulator's, and only the emulator's C5 is known to count sales",
                       "a report (velmora report) shows whether the module's totals include it");
    }
    const std::string readAgain = "velmora info shows whether the sale counter C5 moved from " + before.saleCounter;
    if (after.result != 0) {
        return Unknown("reading the sale counter again failed: QOR_INFORMATION returned " + DescribeResult(after.result),
                       readAgain);
    }
    const auto was = Number(before.saleCounter);
    const auto now = Number(after.saleCounter);
    if (after.version != before.version || !was || !now) {
        return Unknown("the module answered with version \"" + after.version + "\" and sale counter \"" +
                           after.saleCounter + "\" after \"" + before.version + "\" and \"" + before.saleCounter +
                           "\"",
                       readAgain);
    }
    const std::string change = "sale counter " + before.saleCounter + " -> " + after.saleCounter;
    if (*now == *was) {
        return {false, "the module did not count this sale (sale counter still " + before.saleCounter +
                           "): it is safe to sign it again"};
    }
    if (*now == *was + 1 && sharedReader) {
        return Unknown(change + ", but the reader is shared with other programs (VELMORA_PCSC_SHARED=1) and the "
                                "sale may be theirs",
                       "the sales of every program on this reader are checked against the module's");
    }
    if (*now == *was + 1) {
        return {true, "the module counted this sale (" + change +
                          ") but its answer was lost: do not sign it again; the module's totals include it, and "
                          "its signature cannot be had again"};
    }
    return Unknown(change + ": another host used the module meanwhile, or it was replaced",
                   "the module's sales are checked");
}

bool SharesTheReader(const std::string& driver, const char* sharedSetting) {
    if (sharedSetting == nullptr || std::string(sharedSetting) != "1") return false;
    const size_t separator = driver.find_last_of("/\\");
    std::string name = separator == std::string::npos ? driver : driver.substr(separator + 1);
    // Windows takes file names in any letter case.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == "velmora_pcsc";
}

}  // namespace velmora_cli
