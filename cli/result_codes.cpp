#include "result_codes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "pcsc_result_names.h"
#include "velmora_interface.h"

namespace velmora_cli {
namespace {

// The interface table's entry for a code, library's or driver's, or null.
const velmora_interface::ResultCode* FindResultCode(int32_t code) {
    for (const velmora_interface::ResultCode& entry : velmora_interface::kResultCodes) {
        if (entry.value == code) return &entry;
    }
    return nullptr;
}

// ISO 7816-4 status words that a driver passes on when the module refuses a command.
const char* StatusWordMeaning(int32_t word) {
    switch (word) {
        case 0x6281: return "part of the returned data may be corrupted";
        case 0x6282: return "end of file reached before the expected length";
        case 0x6400: return "execution error, the module's state is unchanged";
        case 0x6581: return "memory failure in the module";
        case 0x6700: return "wrong length (Lc or Le)";
        case 0x6881: return "logical channel not supported";
        case 0x6882: return "secure messaging not supported";
        case 0x6981: return "command incompatible with the file structure";
        case 0x6982: return "security status not satisfied";
        case 0x6983: return "authentication method blocked";
        case 0x6985: return "conditions of use not satisfied (e.g. the module is not activated)";
        case 0x6986: return "command not allowed: no current file selected";
        case 0x6A80: return "the module refused the command's data (wrong data)";
        case 0x6A81: return "function not supported";
        case 0x6A82: return "file or application not found";
        case 0x6A84: return "not enough memory in the module";
        case 0x6A86: return "incorrect parameters P1-P2";
        case 0x6A88: return "referenced data not found";
        case 0x6B00: return "wrong parameters P1-P2";
        case 0x6D00: return "instruction not supported";
        case 0x6E00: return "class not supported";
        case 0x6F00: return "no precise diagnosis";
        default: break;
    }
    if ((word & 0xFF00) == 0x6C00) return "wrong Le";
    if ((word & 0xFF00) == 0x6100) return "more response bytes are available";
    if ((word & 0xFF00) == 0x6300 || (word & 0xFF00) == 0x6200) return "warning from the module";
    return nullptr;
}

// The driver's name without its folder: "velmora_pcsc" for "/opt/drivers/velmora_pcsc".
std::string_view BaseName(std::string_view driver) {
    const std::size_t slash = driver.find_last_of("/\\");
    return slash == std::string_view::npos ? driver : driver.substr(slash + 1);
}

// Whether the driver loaded is this one of the project's: its name without the folder, in any
// letter case (Windows does not tell "Velmora_PCSC" from "velmora_pcsc").
bool IsDriver(std::string_view driver, std::string_view name) {
    const std::string_view base = BaseName(driver);
    return std::equal(base.begin(), base.end(), name.begin(), name.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// A negative result of velmora_pcsc, named from the drivers' table of PC/SC results, e.g.
// "SCARD_E_NOT_TRANSACTED (0x80100016): the command could not be exchanged with the card (a
// PC/SC error, passed on by the reader driver velmora_pcsc)".
std::string PcscDescription(int32_t code, std::string_view driver) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    const std::string origin = "passed on by the reader driver " + std::string(BaseName(driver));
    const velmora_drivers::PcscResultName* named = velmora_drivers::FindPcscResultName(code);
    if (named == nullptr) {
        return std::string("a PC/SC error without a name in velmora's table (") + hex + "), " + origin;
    }
    return std::string(named->name) + " (" + hex + "): " + std::string(named->meaning) + " (a PC/SC error, " +
           origin + ")";
}

// What the project's own reader drivers mean by their results (see pcsc/README.md and
// qorsim/README.md); "" for a result they do not give.
std::string DriverMeaning(std::string_view driver, int32_t code) {
    if (IsDriver(driver, "velmora_pcsc")) {
        switch (code) {
            case 1: return "no PC/SC service: start pcscd (Linux) or the Smart Card service (Windows)";
            case 2: return "no card reader is attached";
            case 5: return "no reader holds a card that answers: insert the card";
            case 6: return "no reader's name contains the text of VELMORA_PCSC_READER";
            case 7: return "the command text is not whole hex bytes";
            case 8: return "the card's answer ends in no status word";
            default: break;
        }
    }
    if (IsDriver(driver, "qorsim") && code == 1) {
        return "the emulator could not start its module: its state folder is in use by another process, "
               "damaged, or a QORSIM_ setting is malformed (--debug says which)";
    }
    return "";
}

bool IsStatusWord(int32_t code) {
    return (code >= 0x6100 && code <= 0x6FFF) || (code >= 0x9000 && code <= 0x9FFF);
}

}  // namespace

std::string ResultName(int32_t code) {
    const velmora_interface::ResultCode* entry = FindResultCode(code);
    return entry != nullptr && entry->library ? entry->name : "";
}

std::string DescribeResult(int32_t code, std::string_view driver) {
    std::string description = std::to_string(code);
    if (code < 0 && IsDriver(driver, "velmora_pcsc")) return description + ": " + PcscDescription(code, driver);
    const std::string driverMeaning = DriverMeaning(driver, code);
    if (!driverMeaning.empty()) {
        return description + ": " + driverMeaning + " (a result of the reader driver " +
               std::string(BaseName(driver)) + ")";
    }
    if (const velmora_interface::ResultCode* entry = FindResultCode(code)) {
        // A driver's result (3, 4) has no name of the library's.
        if (!entry->library) return description + ": " + entry->meaning;
        return description + " (" + entry->name + "): " + entry->meaning;
    }
    if (IsStatusWord(code)) {
        char word[8];
        std::snprintf(word, sizeof word, "%02X %02X", static_cast<unsigned>(code >> 8),
                      static_cast<unsigned>(code & 0xFF));
        const char* meaning = StatusWordMeaning(code);
        return description + " (status word " + word + "): " +
               (meaning != nullptr ? meaning : "the module refused the command") +
               "; the reader driver passed the module's status on";
    }
    return description + ": a result of the reader driver, passed on unchanged by the library";
}

}  // namespace velmora_cli
