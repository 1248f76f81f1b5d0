// Settings that a developer or a host's tests give the emulator through the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorsim {

// QORSIM_GENERATION: "1" or "2" (also when unset or empty); nullopt for anything else.
std::optional<int> ModuleGenerationSetting();

// Faults injected on numbered CARD_APDU calls (counted from 1 since the emulator was loaded).
struct FaultPlan {
    std::vector<std::uint64_t> resetAt;   // QORSIM_RESET_AT: answer 3, card reset
    std::vector<std::uint64_t> removeAt;  // QORSIM_REMOVE_AT: answer 4, card removed
    std::vector<std::uint64_t> loseAt;    // QORSIM_LOSE_AT: executed, then answer 4, card removed
    struct Refusal {
        std::uint64_t call = 0;
        std::uint16_t status = 0;
    };
    std::vector<Refusal> refuseAt;  // QORSIM_REFUSE_AT: answer the status word
};

// nullopt with the variable's name in problem when a value is malformed.
std::optional<FaultPlan> ReadFaultPlan(std::string& problem);

// What happens to one numbered command. A command named in several variables meets the first
// of reset, removal, refusal and loss.
struct CommandFault {
    enum class Kind { kNone, kReset, kRemove, kRefuse, kLose };
    Kind kind = Kind::kNone;
    std::uint16_t status = 0;  // kRefuse: the status word answered
};

// The fault planned for the command with this number, from the variables as they are now;
// none when they are malformed (the card's start refuses them).
CommandFault PlannedFault(std::uint64_t call);

}  // namespace qorsim
