#include "result_codes.h"

#include <cstdio>

#include "velmora.h"

namespace velmora_cli {
namespace {

struct LibraryCode {
    int32_t code;
    const char* name;
    const char* meaning;
};

constexpr LibraryCode kLibraryCodes[] = {
    {RC_OK, "RC_OK", "success"},
    {RC_DRIVER_NOT_LOADED, "RC_DRIVER_NOT_LOADED",
     "no reader driver is loaded; load one with LOAD_INTERFACE first"},
    {RC_DRIVER_LOAD_FAILED, "RC_DRIVER_LOAD_FAILED",
     "the reader driver library could not be loaded; check its name (LOAD_INTERFACE adds the "
     "suffix) and that its own dependencies are there"},
    {RC_NOT_AVAILABLE, "RC_NOT_AVAILABLE",
     "the reader driver lacks the entry point this call needs"},
    {RC_OUTPUT_BUFFER, "RC_OUTPUT_BUFFER",
     "the output buffer is too small (or missing); raise it with SET_OUTPUT_SIZE"},
    {RC_BAD_DATE, "RC_BAD_DATE", "the date does not form eight digits (year with four digits, month, day)"},
    {RC_BAD_CLOCK, "RC_BAD_CLOCK", "the hour and minute do not form four digits"},
    {RC_MISSING_TEXT, "RC_MISSING_TEXT",
     "the transaction text is empty, or empty once the characters the module cannot take are removed"},
    {RC_BAD_QUANTITY, "RC_BAD_QUANTITY", "an item quantity is too long (at most 16 characters) or out of range"},
    {RC_BAD_RESPONSE, "RC_BAD_RESPONSE",
     "the module's answer could not be decoded; check that the driver talks to a QOR module"},
    {RC_REENTRANT_CALL, "RC_REENTRANT_CALL",
     "the library was called from inside one of its own calls (a reader driver calling back); nothing was done"},
    {RC_BAD_RATES, "RC_BAD_RATES",
     "a VAT rate is not a number (hundredths of a percent, in the locale's number format) or out of range"},
    {RC_RATES_NOT_SET, "RC_RATES_NOT_SET", "no VAT rates are set; call QOR_SET_USS successfully first"},
    {RC_CONVERSION_FAILED, "RC_CONVERSION_FAILED",
     "an amount, quantity or request does not convert (amounts are whole numbers within 32 bits)"},
};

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

// The name without its folder: "velmora_pcsc" for "/opt/drivers/velmora_pcsc".
std::string_view BaseName(std::string_view driver) {
    const std::size_t slash = driver.find_last_of("/\\");
    return slash == std::string_view::npos ? driver : driver.substr(slash + 1);
}

// What the project's own reader drivers mean by their results (see pcsc/README.md and
// qorsim/README.md); nullptr for a result they do not give.
const char* DriverMeaning(std::string_view driver, int32_t code) {
    if (BaseName(driver) == "velmora_pcsc") {
        switch (code) {
            case 1: return "no PC/SC service: start pcscd (Linux) or the Smart Card service (Windows)";
            case 2: return "no card reader is attached";
            case 5: return "no reader holds a card that answers: insert the card";
            case 6: return "no reader's name contains the text of VELMORA_PCSC_READER";
            case 7: return "the command text is not whole hex bytes";
            case 8: return "the card's answer ends in no status word";
            default: break;
        }
        if (code < 0) return "a PC/SC error (SCARD_...; pcsc/README.md lists the common ones)";
    }
    if (BaseName(driver) == "qorsim" && code == 1) {
        return "the emulator could not start its module: its state folder is in use by another process, "
               "damaged, or a QORSIM_ setting is malformed (--debug says which)";
    }
    return nullptr;
}

bool IsStatusWord(int32_t code) {
    return (code >= 0x6100 && code <= 0x6FFF) || (code >= 0x9000 && code <= 0x9FFF);
}

}  // namespace

std::string ResultName(int32_t code) {
    for (const LibraryCode& entry : kLibraryCodes) {
        if (entry.code == code) return entry.name;
    }
    return "";
}

std::string DescribeResult(int32_t code, std::string_view driver) {
    std::string description = std::to_string(code);
    if (const char* meaning = DriverMeaning(driver, code)) {
        return description + ": " + meaning + " (a result of the reader driver " + std::string(BaseName(driver)) + ")";
    }
    for (const LibraryCode& entry : kLibraryCodes) {
        if (entry.code == code) return description + " (" + entry.name + "): " + entry.meaning;
    }
    if (code == 3) return description + ": the reader driver reports that the card was reset; the next operation starts it again";
    // No advice to try again: the module may have executed the command before its answer was lost.
    if (code == 4) {
        return description + ": the reader driver reports that the card was removed, or that the module's answer "
                             "was lost; the next operation starts the card again";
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
