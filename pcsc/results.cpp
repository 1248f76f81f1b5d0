#include "results.h"

namespace velmora_pcsc {
namespace {

struct NamedCode {
    LONG code;
    const char* name;
};

#define VELMORA_PCSC_CODE(name) \
    { name, #name }

constexpr NamedCode kCodeNames[] = {
    VELMORA_PCSC_CODE(SCARD_S_SUCCESS),
    VELMORA_PCSC_CODE(SCARD_F_INTERNAL_ERROR),
    VELMORA_PCSC_CODE(SCARD_E_CANCELLED),
    VELMORA_PCSC_CODE(SCARD_E_INVALID_HANDLE),
    VELMORA_PCSC_CODE(SCARD_E_INVALID_PARAMETER),
    VELMORA_PCSC_CODE(SCARD_E_NO_MEMORY),
    VELMORA_PCSC_CODE(SCARD_E_INSUFFICIENT_BUFFER),
    VELMORA_PCSC_CODE(SCARD_E_UNKNOWN_READER),
    VELMORA_PCSC_CODE(SCARD_E_TIMEOUT),
    VELMORA_PCSC_CODE(SCARD_E_SHARING_VIOLATION),
    VELMORA_PCSC_CODE(SCARD_E_NO_SMARTCARD),
    VELMORA_PCSC_CODE(SCARD_E_PROTO_MISMATCH),
    VELMORA_PCSC_CODE(SCARD_E_NOT_READY),
    VELMORA_PCSC_CODE(SCARD_E_INVALID_VALUE),
    VELMORA_PCSC_CODE(SCARD_E_SYSTEM_CANCELLED),
    VELMORA_PCSC_CODE(SCARD_F_COMM_ERROR),
    VELMORA_PCSC_CODE(SCARD_F_UNKNOWN_ERROR),
    VELMORA_PCSC_CODE(SCARD_E_NOT_TRANSACTED),
    VELMORA_PCSC_CODE(SCARD_E_READER_UNAVAILABLE),
    VELMORA_PCSC_CODE(SCARD_E_CARD_UNSUPPORTED),
    VELMORA_PCSC_CODE(SCARD_E_NO_SERVICE),
    VELMORA_PCSC_CODE(SCARD_E_SERVICE_STOPPED),
    VELMORA_PCSC_CODE(SCARD_E_UNEXPECTED),
    VELMORA_PCSC_CODE(SCARD_E_NO_READERS_AVAILABLE),
    VELMORA_PCSC_CODE(SCARD_E_COMM_DATA_LOST),
    VELMORA_PCSC_CODE(SCARD_E_SERVER_TOO_BUSY),
    VELMORA_PCSC_CODE(SCARD_W_UNSUPPORTED_CARD),
    VELMORA_PCSC_CODE(SCARD_W_UNRESPONSIVE_CARD),
    VELMORA_PCSC_CODE(SCARD_W_UNPOWERED_CARD),
    VELMORA_PCSC_CODE(SCARD_W_RESET_CARD),
    VELMORA_PCSC_CODE(SCARD_W_REMOVED_CARD),
};

#undef VELMORA_PCSC_CODE

}  // namespace

std::string ResultMeaning(std::int32_t result) {
    if (result < 0) {
        // The 32 bits of the PC/SC code, as LONG holds it (64 bits wide on 64-bit Linux).
        const LONG code = static_cast<LONG>(static_cast<std::uint32_t>(result));
        std::string name = PcscCodeName(code);
        if (code == SCARD_E_SHARING_VIOLATION) name += ": another program is using the card";
        return name;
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
    for (const NamedCode& named : kCodeNames) {
        if (named.code == code) return named.name;
    }
    return "unknown";
}

}  // namespace velmora_pcsc
