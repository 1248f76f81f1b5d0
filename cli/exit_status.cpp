#include "exit_status.h"

#include "help_text.h"

namespace velmora_cli {
namespace {

constexpr ExitStatusEntry kExitStatuses[] = {
    {ExitStatus::Done, "done", "done: for sale, the sale is signed, journaled and its receipt out"},
    {ExitStatus::Failed, "failed", "a command other than sale failed (verify: the sale does not verify)"},
    {ExitStatus::BadInput, "bad-input",
     "bad command line or input file; nothing was sent to the module (verify: the sale cannot be checked)"},
    {ExitStatus::SignedNotRecorded, "signed-not-recorded",
     "sale: signed and counted, but its journal line or its receipt could not be written: never sign it again"},
    {ExitStatus::NotCounted, "not-counted",
     "sale: not signed, the module did not count it (or it was never sent): safe to sign it again"},
    {ExitStatus::CountedAnswerLost, "counted-answer-lost",
     "sale: the module counted it, but its answer was lost: do not sign it again; record it as counted without a "
     "receipt (its journal line holds its items and the counters)"},
    {ExitStatus::OutcomeUnknown, "outcome-unknown",
     "sale: whether the module counted it is unknown (always so with a module other than the emulator): do not "
     "sign it again before the module's counter or a report settles it"},
};

}  // namespace

std::span<const ExitStatusEntry> ExitStatuses() { return kExitStatuses; }

const ExitStatusEntry& ExitStatusOf(ExitStatus status) {
    for (const ExitStatusEntry& entry : kExitStatuses) {
        if (entry.status == status) return entry;
    }
    return kExitStatuses[1];
}

ExitStatus FailedSaleStatus(std::optional<bool> counted) {
    if (!counted) return ExitStatus::OutcomeUnknown;
    return *counted ? ExitStatus::CountedAnswerLost : ExitStatus::NotCounted;
}

std::string ExitStatusHelp(bool forSale, bool forOthers) {
    std::string text = "Exit status:\n";
    for (const ExitStatusEntry& entry : kExitStatuses) {
        const auto number = static_cast<int>(entry.status);
        const bool saleOnly = number >= static_cast<int>(ExitStatus::SignedNotRecorded);
        const bool othersOnly = entry.status == ExitStatus::Failed;
        if ((saleOnly && !forSale) || (othersOnly && !forOthers)) continue;
        text += HangingParagraph("  " + std::to_string(number) + "  ", entry.meaning);
    }
    return text;
}

}  // namespace velmora_cli
