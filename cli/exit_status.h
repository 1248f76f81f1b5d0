// What velmora's exit status tells a script. One table gives the numbers, their names (in the
// JSON error object) and their meanings (in --help, and so in the manual page); a test holds
// the README's table to it.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace velmora_cli {

enum class ExitStatus : int {
    Done = 0,
    Failed = 1,             // a command other than sale failed
    BadInput = 2,           // bad command line or input file: nothing was sent to the module
    SignedNotRecorded = 3,  // the sale is signed, but its journal line or receipt is missing
    NotCounted = 4,         // the module did not count the sale: safe to sign it again
    CountedAnswerLost = 5,  // the module counted the sale, its answer was lost
    OutcomeUnknown = 6,     // whether the module counted the sale is unknown
};

struct ExitStatusEntry {
    ExitStatus status;
    const char* name;     // e.g. "not-counted"
    const char* meaning;  // for a person: what happened and what to do
};

std::span<const ExitStatusEntry> ExitStatuses();
const ExitStatusEntry& ExitStatusOf(ExitStatus status);

// A failed sale's status from whether the module counted it (none: unknown).
ExitStatus FailedSaleStatus(std::optional<bool> counted);

// The "Exit status:" part of the help: every status, or those a command other than sale
// gives (0, 1 and 2) when forSale is false.
std::string ExitStatusHelp(bool forSale, bool forOthers);

}  // namespace velmora_cli
