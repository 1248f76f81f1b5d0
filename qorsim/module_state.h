// What the emulated module remembers between sessions: its serial number, counters,
// activation and the totals of the signed sales since activation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "bytes.h"
#include "requests.h"

namespace qorsim {

// Totals keep 15 digits; a total that reaches 10^15 wraps and is marked as overflowed.
inline constexpr std::int64_t kTotalLimit = 1'000'000'000'000'000;

struct RateTotals {
    bool used = false;  // a signed sale carried this rate group
    std::int64_t total = 0;
    std::int64_t negativeTotal = 0;
    Bytes rate;  // the packed rate of the latest sale
    bool overflow = false;
    bool rateChanged = false;  // sales carried different rates for this slot
};

struct FixedTotals {
    std::int64_t amount = 0;
    std::uint32_t count = 0;  // signed sales that contributed
    bool overflow = false;
};

// Fixed report groups E7, E8, E9: the first generation's E7 amounts, the E8 amounts (and
// the second generation's D7 marks), and the marked (D6) amounts.
enum FixedGroup { kFixedE7 = 0, kFixedE8 = 1, kFixedMarked = 2 };

struct ModuleState {
    Bytes serial;  // 8 bytes
    std::uint32_t transactionCounter = 0;
    std::uint32_t reportCounter = 0;
    bool activated = false;
    Bytes activationDate;  // 4 packed bytes
    Bytes activationTime;  // 2 packed bytes
    std::array<RateTotals, 6> rates;
    std::array<FixedTotals, 3> fixedGroups;
    std::set<std::string> bookedMonths;  // "YYYYMM" of every signed sale since creation
};

// The module's identity text in its answers.
std::string IdentityText(const ModuleState& state);
// Signatures made so far: sales and reports.
std::uint32_t SignatureCount(const ModuleState& state);

ModuleState NewModuleState(const Bytes& serial);
void BookTransaction(ModuleState& state, const TransactionRequest& request);
// Activation starts a new period: totals from zero, date and time recorded.
void StartActivationPeriod(ModuleState& state, const ReportRequest& request);

// The state file: every line always present, in a fixed order, and last a line with the
// SHA-256 of everything before it. nullopt when no SHA-256 is to be had.
std::optional<std::string> SerializeState(const ModuleState& state);

struct ParsedState {
    ModuleState state;
    // A state file of the emulator's earlier form, without its checksum line: to be
    // rewritten in the current form.
    bool earlierForm = false;
};
// The state a file holds; nullopt with the reason in problem when a line is missing, out of
// place or malformed, or the checksum does not match.
std::optional<ParsedState> ParseState(const std::string& text, std::string& problem);

}  // namespace qorsim
