/*
 * velmora_sample: a small 32-bit Windows host. It loads VELMORA.dll, signs one sale through
 * the reader driver named on the command line (default: the emulator "qorsim") and prints the
 * sale's records, then the module's certificate (QOR_CERTIFICATE), as the library returned
 * them: one "tag;value" line each.
 *
 *   velmora_sample.exe [driver]
 *
 * Exit status: 0 when every call succeeded; 1 with the failing export and its result on
 * standard error.
 */
#include <windows.h>

#include <stdio.h>

#include "velmora.h"

typedef int32_t(VELMORA_CALL* SetOutputSizeFn)(uint32_t capacity);
typedef int32_t(VELMORA_CALL* LoadInterfaceFn)(const char* name);
typedef int32_t(VELMORA_CALL* SetUssFn)(const char*, const char*, const char*, const char*, const char*,
                                        const char*, const char*);
typedef int32_t(VELMORA_CALL* AddItemFn)(const char*, const char*, const char*, const char*, const char*,
                                         const char*, const char*, const char*, const char*, const char*,
                                         const char*, const char*, const char*);
typedef int32_t(VELMORA_CALL* TransactionFn)(const char*, const char*, const char*, const char*, const char*,
                                             const char*, const char*, const char*, char*);
typedef int32_t(VELMORA_CALL* CertificateFn)(char* output);

/* Room for a sale with a short item list and for the certificate (see docs/records.md). */
static char buffer[8192];

static int Failed(const char* exportName, int32_t result) {
    fprintf(stderr, "velmora_sample: %s returned %ld\n", exportName, (long)result);
    return 1;
}

int main(int argc, char** argv) {
    const char* driver = argc > 1 ? argv[1] : "qorsim";
    HMODULE library = LoadLibraryA("VELMORA.dll");
    if (library == NULL) {
        fprintf(stderr, "velmora_sample: VELMORA.dll does not load (error %lu)\n", GetLastError());
        return 1;
    }
    /* Bound by name; the ordinals (velmora.def) work as well. */
    SetOutputSizeFn setOutputSize = (SetOutputSizeFn)(void (*)(void))GetProcAddress(library, "SET_OUTPUT_SIZE");
    LoadInterfaceFn loadInterface = (LoadInterfaceFn)(void (*)(void))GetProcAddress(library, "LOAD_INTERFACE");
    SetUssFn setUss = (SetUssFn)(void (*)(void))GetProcAddress(library, "QOR_SET_USS");
    AddItemFn addItem = (AddItemFn)(void (*)(void))GetProcAddress(library, "QOR_ADD_ITEM");
    TransactionFn transaction = (TransactionFn)(void (*)(void))GetProcAddress(library, "QOR_TRANSACTION");
    CertificateFn certificate = (CertificateFn)(void (*)(void))GetProcAddress(library, "QOR_CERTIFICATE");
    if (!setOutputSize || !loadInterface || !setUss || !addItem || !transaction || !certificate) {
        fprintf(stderr, "velmora_sample: VELMORA.dll lacks an export\n");
        return 1;
    }

    int32_t result = setOutputSize((uint32_t)sizeof buffer);
    if (result != RC_OK) return Failed("SET_OUTPUT_SIZE", result);
    /* The library adds ".dll": qorsim.dll beside this program, or one on the system's path. */
    result = loadInterface(driver);
    if (result != RC_OK) return Failed("LOAD_INTERFACE", result);

    /* Six VAT rates in hundredths of a percent, gross amounts; one item of 2.50 in slot 1. */
    result = setUss("2000", "1000", "1300", "0", "0", "0", "N");
    if (result != RC_OK) return Failed("QOR_SET_USS", result);
    result = addItem("", "", "bread", "", "", "250", "", "", "", "", "", "", "");
    if (result != RC_OK) return Failed("QOR_ADD_ITEM", result);

    SYSTEMTIME now;
    GetLocalTime(&now);
    char year[8], month[4], day[4], hour[4], minute[4];
    snprintf(year, sizeof year, "%04u", (unsigned)now.wYear);
    snprintf(month, sizeof month, "%02u", (unsigned)now.wMonth);
    snprintf(day, sizeof day, "%02u", (unsigned)now.wDay);
    snprintf(hour, sizeof hour, "%02u", (unsigned)now.wHour);
    snprintf(minute, sizeof minute, "%02u", (unsigned)now.wMinute);
    result = transaction(year, month, day, hour, minute, "pos1", "N", "N", buffer);
    if (result != RC_OK) return Failed("QOR_TRANSACTION", result);
    fputs(buffer, stdout);

    result = certificate(buffer);
    if (result != RC_OK) return Failed("QOR_CERTIFICATE", result);
    fputs(buffer, stdout);
    return 0;
}
