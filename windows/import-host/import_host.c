/*
 * A host linked against VELMORA.lib as an MSVC-built program is: each export is called by its
 * decorated name through the import library (_QOR_TRANSACTION@36 on x86). Freestanding, with
 * no C runtime: three kernel32 functions declared here, an entry point of its own.
 *
 * It calls every export without a reader driver, prints "NAME result" for each and
 * exits with 0 when every result is the one the library documents for that case (the
 * driver's value functions answer 259 while no driver is loaded).
 */
#include "velmora.h"

typedef void* Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* bytes, unsigned long count,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

static char output[4096];
static unsigned int mismatches;

static void Print(const char* text) {
    unsigned long length = 0;
    unsigned long written = 0;
    while (text[length] != '\0') ++length;
    WriteFile(GetStdHandle((unsigned long)-11 /* standard output */), text, length, &written, 0);
}

static void PrintNumber(long value) {
    char digits[16];
    int position = 15;
    int negative = value < 0;
    unsigned long magnitude = negative ? 0UL - (unsigned long)value : (unsigned long)value;
    digits[position] = '\0';
    do {
        digits[--position] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[--position] = '-';
    Print(digits + position);
}

static void Expect(const char* name, int32_t result, int32_t expected) {
    Print(name);
    Print(" ");
    PrintNumber(result);
    if (result != expected) {
        Print(" (expected ");
        PrintNumber(expected);
        Print(")");
        ++mismatches;
    }
    Print("\r\n");
}

void host_main(void) {
    Expect("SET_OUTPUT_SIZE", SET_OUTPUT_SIZE(sizeof output), RC_OK);
    Expect("LOAD_INTERFACE", LOAD_INTERFACE("velmora-no-such-driver"), RC_DRIVER_LOAD_FAILED);
    Expect("QOR_SET_USS", QOR_SET_USS("2000", "1000", "1300", "0", "0", "0", "N"), RC_OK);
    Expect("QOR_ADD_ITEM", QOR_ADD_ITEM("", "", "bread", "", "", "250", "", "", "", "", "", "", ""), RC_OK);
    Expect("QOR_RESET_ITEMS", QOR_RESET_ITEMS(), RC_OK);
    Expect("QOR_DEACTIVATE", QOR_DEACTIVATE(1, 2, 3, 4, 5, output), RC_NOT_AVAILABLE);
    Expect("QOR_TRANSACTION", QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", output),
           RC_DRIVER_NOT_LOADED);
    Expect("QOR_INFORMATION", QOR_INFORMATION(output), RC_DRIVER_NOT_LOADED);
    Expect("QOR_BOOKED_MONTHS", QOR_BOOKED_MONTHS(output), RC_DRIVER_NOT_LOADED);
    Expect("QOR_CERTIFICATE", QOR_CERTIFICATE(output), RC_DRIVER_NOT_LOADED);
    Expect("QOR_REPORT", QOR_REPORT("2024", "5", "31", "9", "7", "Y", output), RC_DRIVER_NOT_LOADED);
    Expect("QOR_REPORT_SPAN", QOR_REPORT_SPAN("2024", "5", "31", "9", "7", "000001", "000002", output),
           RC_DRIVER_NOT_LOADED);
    Expect("QOR_ACTIVATE", QOR_ACTIVATE("2024", "6", "1", "8", "5", "ABC123", output), RC_DRIVER_NOT_LOADED);
    Expect("SET_DEBUG_MODE", SET_DEBUG_MODE(1), RC_NOT_AVAILABLE);
    Expect("SET_APPL_HANDLE", SET_APPL_HANDLE(1), RC_NOT_AVAILABLE);
    Expect("HW_TYPE", HW_TYPE(1), RC_NOT_AVAILABLE);
    Expect("HW_SW_VERSION", HW_SW_VERSION(1), RC_NOT_AVAILABLE);
    Print(mismatches == 0 ? "every export answered as documented\r\n" : "FAIL: unexpected results\r\n");
    ExitProcess(mismatches == 0 ? 0 : 1);
}
