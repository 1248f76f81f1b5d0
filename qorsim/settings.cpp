#include "settings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace qorsim {
namespace {

std::string_view Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// Comma-separated entries; an empty value has none.
template <typename Handle>
bool ForEachEntry(std::string_view value, Handle handle) {
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        if (!handle(value.substr(0, comma))) return false;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
        if (value.empty()) return false;
    }
    return true;
}

bool ParseCallList(std::string_view value, std::vector<std::uint64_t>& calls) {
    return ForEachEntry(value, [&](std::string_view entry) {
        std::uint64_t call = 0;
        if (!ParseNumber(entry, call) || call == 0) return false;
        calls.push_back(call);
        return true;
    });
}

// ISO 7816-4 status words begin with 6 or 9; 90 00 is success, not a refusal.
bool IsRefusalStatus(std::uint16_t status) {
    const int first = status >> 12;
    return (first == 6 || first == 9) && status != 0x9000;
}

bool ParseRefusals(std::string_view value, std::vector<FaultPlan::Refusal>& refusals) {
    return ForEachEntry(value, [&](std::string_view entry) {
        const std::size_t colon = entry.find(':');
        if (colon == std::string_view::npos) return false;
        FaultPlan::Refusal refusal;
        const std::string_view status = entry.substr(colon + 1);
        if (!ParseNumber(entry.substr(0, colon), refusal.call) || refusal.call == 0 || status.size() != 4 ||
            !ParseNumber(status, refusal.status, 16) || !IsRefusalStatus(refusal.status)) {
            return false;
        }
        refusals.push_back(refusal);
        return true;
    });
}

}  // namespace

std::optional<int> ModuleGenerationSetting() {
    const std::string_view value = Variable("QORSIM_GENERATION");
    if (value.empty() || value == "2") return 2;
    if (value == "1") return 1;
    return std::nullopt;
}

std::optional<FaultPlan> ReadFaultPlan(std::string& problem) {
    FaultPlan plan;
    if (!ParseCallList(Variable("QORSIM_RESET_AT"), plan.resetAt)) {
        problem = "QORSIM_RESET_AT is not a list of command numbers";
        return std::nullopt;
    }
    if (!ParseCallList(Variable("QORSIM_REMOVE_AT"), plan.removeAt)) {
        problem = "QORSIM_REMOVE_AT is not a list of command numbers";
        return std::nullopt;
    }
    if (!ParseCallList(Variable("QORSIM_LOSE_AT"), plan.loseAt)) {
        problem = "QORSIM_LOSE_AT is not a list of command numbers";
        return std::nullopt;
    }
    if (!ParseRefusals(Variable("QORSIM_REFUSE_AT"), plan.refuseAt)) {
        problem = "QORSIM_REFUSE_AT is not a list of number:status word (e.g. 5:6A80)";
        return std::nullopt;
    }
    return plan;
}

CommandFault PlannedFault(std::uint64_t call) {
    std::string problem;
    const auto plan = ReadFaultPlan(problem);
    if (!plan) return {};
    const auto names = [call](const std::vector<std::uint64_t>& calls) {
        for (std::uint64_t at : calls) {
            if (at == call) return true;
        }
        return false;
    };
    if (names(plan->resetAt)) return {CommandFault::Kind::kReset, 0};
    if (names(plan->removeAt)) return {CommandFault::Kind::kRemove, 0};
    for (const auto& refusal : plan->refuseAt) {
        if (refusal.call == call) return {CommandFault::Kind::kRefuse, refusal.status};
    }
    if (names(plan->loseAt)) return {CommandFault::Kind::kLose, 0};
    return {};
}

}  // namespace qorsim
