// The requests that the host's library sends for signing, read field by field. The module
// refuses (6A 80) any request that is not exactly in this form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"

namespace qorsim {

struct RateGroupRequest {
    int slot = 0;  // 1 to 6 (group tags E1 to E6)
    std::int64_t total = 0;
    std::int64_t negativeTotal = 0;  // 0 when D9 is absent
    std::int64_t tax = 0;
    Bytes rate;  // DB as received: one or two packed bytes
    std::optional<std::int64_t> markedTotal;  // D6, second generation only
};

struct TransactionRequest {
    Bytes date;  // CD: year, month, day packed
    Bytes time;  // CE: hour, minute packed
    std::string text;  // C6
    Bytes itemDigest;  // C7
    bool flagC9 = false;
    bool flagCA = false;
    bool flagD7 = false;  // second generation only
    std::vector<RateGroupRequest> rateGroups;  // ascending slots, each at most once
    std::optional<std::int64_t> extraTotal7;  // E7 D8, first generation only
    std::optional<std::int64_t> extraTotal8;  // E8 D8, first generation only
};

// generation: 1 or 2; decides which of D7, D6, E7 and E8 may appear.
std::optional<TransactionRequest> ParseTransactionRequest(ByteView record, int generation);

enum class ReportKind : std::uint8_t { kWithCopy = 1, kPlain = 2, kSpan = 3, kActivation = 4 };

struct ReportRequest {
    ReportKind kind = ReportKind::kPlain;
    Bytes date;  // CD
    Bytes time;  // CE
    Bytes spanStart;  // D0, span only
    Bytes spanEnd;  // D1, span only
    // An activation also carries C3, the activation code: six printable characters.
};

std::optional<ReportRequest> ParseReportRequest(ReportKind kind, ByteView data);

}  // namespace qorsim
