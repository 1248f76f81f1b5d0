// The module's identity and version (data object 01F1) and the generation derived from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/records.h"
#include "base/result_code.h"
#include "card/card_state.h"

namespace velmora {

inline constexpr std::size_t kInformationFieldCount = 9;

struct ModuleInformation {
    // C0, C2, C4, C5, C1, C8, CD, CB, CC as last decoded; each field is kept as soon as it
    // converts, so a failed read leaves the earlier fields new and the later ones old.
    std::array<std::string, kInformationFieldCount> fields;
    // Derived from the version text; it holds only for the card session in which it was read.
    std::int32_t generation = 0;
    std::uint64_t generationSession = 0;
};

// The module as one call sees it: its information, read through the card of this call.
class Module {
public:
    Module(Card& card, ModuleInformation& information) noexcept : card_(card), information_(information) {}

    // Reads and decodes 01F1 into the module information; appends nothing to any records.
    ResultCode ReadInformation();
    // 0 until read since the card was last started, or for an unknown version text; else 1 or 2.
    std::int32_t Generation() const noexcept;
    // QOR_INFORMATION's work: the nine records.
    ResultCode ReturnInformation(Records& records);

    Card& TheCard() noexcept { return card_; }
    const ModuleInformation& Information() const noexcept { return information_; }

private:
    Card& card_;
    ModuleInformation& information_;
};

}  // namespace velmora
