// The PC/SC results by name and meaning: the one table from which velmora_pcsc's trace,
// the velmora program and the host kits name a PC/SC result that reached the host. A PC/SC
// code travels as the 32-bit result (SCARD_E_NO_SERVICE, 0x8010001D, is -2146435043).
// Standard values of the PC/SC specification, the same in pcsc-lite and WinSCard.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora_drivers {

// One entry of the table: the result as its unsigned 32-bit value, the constant's name as PC/SC
// spells it, and a short meaning for a person. Both texts view string literals, so they stay valid
// for the whole run and a pointer to an entry can be handed out freely.
struct PcscResultName {
    // Kept unsigned so that the table can use the hexadecimal spelling of the specification; the
    // signed form a host holds is converted only at lookup.
    std::uint32_t code;
    std::string_view name;
    std::string_view meaning;
};

// Listed in ascending code order with gaps: 0x80100022 and everything from 0x80100032 to
// 0x80100064 have no entry. The lookup scans the table, so a new entry works wherever it is
// placed, but if a code is listed twice only the first entry is ever found. Being inline
// constexpr, every translation unit shares one definition.
inline constexpr PcscResultName kPcscResultNames[] = {
    {0x00000000u, "SCARD_S_SUCCESS", "success"},
    {0x80100001u, "SCARD_F_INTERNAL_ERROR", "an internal error of the PC/SC service"},
    {0x80100002u, "SCARD_E_CANCELLED", "the operation was cancelled"},
    {0x80100003u, "SCARD_E_INVALID_HANDLE", "the connection to the card or the service is no longer valid"},
    {0x80100004u, "SCARD_E_INVALID_PARAMETER", "a parameter was refused by the PC/SC service"},
    {0x80100005u, "SCARD_E_INVALID_TARGET", "the PC/SC service found an invalid target"},
    {0x80100006u, "SCARD_E_NO_MEMORY", "the PC/SC service ran out of memory"},
    {0x80100007u, "SCARD_F_WAITED_TOO_LONG", "the PC/SC service waited too long"},
    {0x80100008u, "SCARD_E_INSUFFICIENT_BUFFER", "the answer does not fit the buffer given"},
    {0x80100009u, "SCARD_E_UNKNOWN_READER", "the reader is not known to the PC/SC service"},
    {0x8010000Au, "SCARD_E_TIMEOUT", "the operation timed out"},
    {0x8010000Bu, "SCARD_E_SHARING_VIOLATION", "another program is using the card"},
    {0x8010000Cu, "SCARD_E_NO_SMARTCARD", "no card in the reader"},
    {0x8010000Du, "SCARD_E_UNKNOWN_CARD", "the card is not known"},
    {0x8010000Eu, "SCARD_E_CANT_DISPOSE", "the card cannot be disposed of as asked"},
    {0x8010000Fu, "SCARD_E_PROTO_MISMATCH", "the card speaks none of the protocols asked for"},
    {0x80100010u, "SCARD_E_NOT_READY", "the reader or the card is not ready"},
    {0x80100011u, "SCARD_E_INVALID_VALUE", "a value was refused by the PC/SC service"},
    {0x80100012u, "SCARD_E_SYSTEM_CANCELLED", "the system cancelled the operation"},
    {0x80100013u, "SCARD_F_COMM_ERROR", "the PC/SC service could not be reached"},
    {0x80100014u, "SCARD_F_UNKNOWN_ERROR", "an unknown error of the PC/SC service"},
    {0x80100015u, "SCARD_E_INVALID_ATR", "the card's answer to reset is not valid"},
    {0x80100016u, "SCARD_E_NOT_TRANSACTED", "the command could not be exchanged with the card"},
    {0x80100017u, "SCARD_E_READER_UNAVAILABLE", "the reader is gone or cannot be used"},
    {0x80100018u, "SCARD_P_SHUTDOWN", "the PC/SC service is shutting down"},
    {0x80100019u, "SCARD_E_PCI_TOO_SMALL", "the protocol control buffer is too small"},
    {0x8010001Au, "SCARD_E_READER_UNSUPPORTED", "the reader is not supported"},
    {0x8010001Bu, "SCARD_E_DUPLICATE_READER", "a reader of that name is there already"},
    {0x8010001Cu, "SCARD_E_CARD_UNSUPPORTED", "the card is not supported"},
    {0x8010001Du, "SCARD_E_NO_SERVICE", "the PC/SC service is not running"},
    {0x8010001Eu, "SCARD_E_SERVICE_STOPPED", "the PC/SC service stopped"},
    {0x8010001Fu, "SCARD_E_UNEXPECTED", "an unexpected PC/SC failure"},
    {0x80100020u, "SCARD_E_ICC_INSTALLATION", "no primary provider for the card"},
    {0x80100021u, "SCARD_E_ICC_CREATEORDER", "the requested order of creation is not supported"},
    {0x80100023u, "SCARD_E_DIR_NOT_FOUND", "the folder is not on the card"},
    {0x80100024u, "SCARD_E_FILE_NOT_FOUND", "the file is not on the card"},
    {0x80100025u, "SCARD_E_NO_DIR", "not a valid folder of the card"},
    {0x80100026u, "SCARD_E_NO_FILE", "not a valid file of the card"},
    {0x80100027u, "SCARD_E_NO_ACCESS", "access to the file is denied"},
    {0x80100028u, "SCARD_E_WRITE_TOO_MANY", "the card cannot take that much data"},
    {0x80100029u, "SCARD_E_BAD_SEEK", "the file position could not be set"},
    {0x8010002Au, "SCARD_E_INVALID_CHV", "the PIN is wrong"},
    {0x8010002Bu, "SCARD_E_UNKNOWN_RES_MNG", "an unknown resource manager error"},
    {0x8010002Cu, "SCARD_E_NO_SUCH_CERTIFICATE", "the certificate does not exist"},
    {0x8010002Du, "SCARD_E_CERTIFICATE_UNAVAILABLE", "the certificate cannot be had"},
    {0x8010002Eu, "SCARD_E_NO_READERS_AVAILABLE", "no reader is attached"},
    {0x8010002Fu, "SCARD_E_COMM_DATA_LOST", "data were lost on the way to or from the card"},
    {0x80100030u, "SCARD_E_NO_KEY_CONTAINER", "the key container does not exist"},
    {0x80100031u, "SCARD_E_SERVER_TOO_BUSY", "the PC/SC service is too busy"},
    {0x80100065u, "SCARD_W_UNSUPPORTED_CARD", "the card does not answer as a supported card"},
    {0x80100066u, "SCARD_W_UNRESPONSIVE_CARD", "the card does not answer"},
    {0x80100067u, "SCARD_W_UNPOWERED_CARD", "the card has no power"},
    {0x80100068u, "SCARD_W_RESET_CARD", "the card was reset"},
    {0x80100069u, "SCARD_W_REMOVED_CARD", "the card was removed"},
};

// The entry of a PC/SC result as the host got it, or null when it names none.
constexpr const PcscResultName* FindPcscResultName(std::int32_t result) noexcept {
    // The signed-to-unsigned conversion is modular, which undoes how the host holds the code:
    // -2146435043 plus 2^32 gives 2148532253, which is 0x8010001D, SCARD_E_NO_SERVICE. Zero stays
    // zero and matches SCARD_S_SUCCESS.
    const auto code = static_cast<std::uint32_t>(result);
    // A linear scan in table order; since the function is constexpr, it can also run at compile
    // time on a constant result.
    for (const PcscResultName& entry : kPcscResultNames) {
        if (entry.code == code) return &entry;
    }
    // Reached for every code without an entry, such as any positive value, 0x80100022 or a code
    // above 0x80100069. Callers must check for null before reading the name or meaning.
    return nullptr;
}

}  // namespace velmora_drivers
