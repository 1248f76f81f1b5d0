#include "results.h"

#include <string_view>

#include "pcsc_result_names.h"

namespace velmora_pcsc {
namespace {

// The shared table holds the values the PC/SC headers give: a mismatch does not build.
constexpr std::uint32_t NamedValue(std::string_view name) {
    for (const auto& entry : velmora_drivers::kPcscResultNames) {
        if (entry.name == name) return entry.code;
    }
    return 0xFFFFFFFFu;
}

static_assert(NamedValue("SCARD_S_SUCCESS") == static_cast<std::uint32_t>(SCARD_S_SUCCESS));
static_assert(NamedValue("SCARD_F_INTERNAL_ERROR") == static_cast<std::uint32_t>(SCARD_F_INTERNAL_ERROR));
static_assert(NamedValue("SCARD_E_CANCELLED") == static_cast<std::uint32_t>(SCARD_E_CANCELLED));
static_assert(NamedValue("SCARD_E_INVALID_HANDLE") == static_cast<std::uint32_t>(SCARD_E_INVALID_HANDLE));
static_assert(NamedValue("SCARD_E_INVALID_PARAMETER") == static_cast<std::uint32_t>(SCARD_E_INVALID_PARAMETER));
static_assert(NamedValue("SCARD_E_NO_MEMORY") == static_cast<std::uint32_t>(SCARD_E_NO_MEMORY));
static_assert(NamedValue("SCARD_E_INSUFFICIENT_BUFFER") == static_cast<std::uint32_t>(SCARD_E_INSUFFICIENT_BUFFER));
static_assert(NamedValue("SCARD_E_UNKNOWN_READER") == static_cast<std::uint32_t>(SCARD_E_UNKNOWN_READER));
static_assert(NamedValue("SCARD_E_TIMEOUT") == static_cast<std::uint32_t>(SCARD_E_TIMEOUT));
static_assert(NamedValue("SCARD_E_SHARING_VIOLATION") == static_cast<std::uint32_t>(SCARD_E_SHARING_VIOLATION));
static_assert(NamedValue("SCARD_E_NO_SMARTCARD") == static_cast<std::uint32_t>(SCARD_E_NO_SMARTCARD));
static_assert(NamedValue("SCARD_E_PROTO_MISMATCH") == static_cast<std::uint32_t>(SCARD_E_PROTO_MISMATCH));
static_assert(NamedValue("SCARD_E_NOT_READY") == static_cast<std::uint32_t>(SCARD_E_NOT_READY));
static_assert(NamedValue("SCARD_E_INVALID_VALUE") == static_cast<std::uint32_t>(SCARD_E_INVALID_VALUE));
static_assert(NamedValue("SCARD_E_SYSTEM_CANCELLED") == static_cast<std::uint32_t>(SCARD_E_SYSTEM_CANCELLED));
static_assert(NamedValue("SCARD_F_COMM_ERROR") == static_cast<std::uint32_t>(SCARD_F_COMM_ERROR));
static_assert(NamedValue("SCARD_F_UNKNOWN_ERROR") == static_cast<std::uint32_t>(SCARD_F_UNKNOWN_ERROR));
static_assert(NamedValue("SCARD_E_NOT_TRANSACTED") == static_cast<std::uint32_t>(SCARD_E_NOT_TRANSACTED));
static_assert(NamedValue("SCARD_E_READER_UNAVAILABLE") == static_cast<std::uint32_t>(SCARD_E_READER_UNAVAILABLE));
static_assert(NamedValue("SCARD_E_CARD_UNSUPPORTED") == static_cast<std::uint32_t>(SCARD_E_CARD_UNSUPPORTED));
static_assert(NamedValue("SCARD_E_NO_SERVICE") == static_cast<std::uint32_t>(SCARD_E_NO_SERVICE));
static_assert(NamedValue("SCARD_E_SERVICE_STOPPED") == static_cast<std::uint32_t>(SCARD_E_SERVICE_STOPPED));
static_assert(NamedValue("SCARD_E_UNEXPECTED") == static_cast<std::uint32_t>(SCARD_E_UNEXPECTED));
static_assert(NamedValue("SCARD_E_NO_READERS_AVAILABLE") == static_cast<std::uint32_t>(SCARD_E_NO_READERS_AVAILABLE));
static_assert(NamedValue("SCARD_E_COMM_DATA_LOST") == static_cast<std::uint32_t>(SCARD_E_COMM_DATA_LOST));
static_assert(NamedValue("SCARD_E_SERVER_TOO_BUSY") == static_cast<std::uint32_t>(SCARD_E_SERVER_TOO_BUSY));
static_assert(NamedValue("SCARD_W_UNSUPPORTED_CARD") == static_cast<std::uint32_t>(SCARD_W_UNSUPPORTED_CARD));
static_assert(NamedValue("SCARD_W_UNRESPONSIVE_CARD") == static_cast<std::uint32_t>(SCARD_W_UNRESPONSIVE_CARD));
static_assert(NamedValue("SCARD_W_UNPOWERED_CARD") == static_cast<std::uint32_t>(SCARD_W_UNPOWERED_CARD));
static_assert(NamedValue("SCARD_W_RESET_CARD") == static_cast<std::uint32_t>(SCARD_W_RESET_CARD));
static_assert(NamedValue("SCARD_W_REMOVED_CARD") == static_cast<std::uint32_t>(SCARD_W_REMOVED_CARD));

}  // namespace

std::string ResultMeaning(std::int32_t result) {
    if (result < 0) {
        const auto* named = velmora_drivers::FindPcscResultName(result);
        if (named == nullptr) return "unknown";
        return std::string(named->name) + ": " + std::string(named->meaning);
    }
    switch (result) {
        case kNoService: return "the PC/SC service is not running";
        case kNoReader: return "no reader";
        case kCardReset: return "the card was reset";
        case kCardRemoved: return "the card was removed";
        case kNoCard: return "no card";
        case kReaderNotFound: return "no reader name contains VELMORA_PCSC_READER";
        case kBadCommand: return "not a command of whole hex bytes";
        case kBadStatus: return "the answer ends in no status word";
        default: return "";
    }
}

std::int32_t PcscResult(LONG code) {
    // LONG is 64 bits wide on 64-bit Linux, where the codes are positive: keep the low 32 bits.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(code));
}

const char* PcscCodeName(LONG code) {
    const auto* named = velmora_drivers::FindPcscResultName(PcscResult(code));
    return named != nullptr ? named->name.data() : "unknown";
}

}  // namespace velmora_pcsc
