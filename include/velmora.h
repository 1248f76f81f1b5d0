/* SPDX-License-Identifier: Apache-2.0 */
/*
 * VELMORA: sign sales and fetch signed VAT reports with a QOR security module.
 *
 * Every function returns a result code (0 is success). Texts are zero-terminated 8-bit
 * strings in the system's ANSI code page; a null pointer counts as an empty text. Card
 * operations write their answer into the caller's buffer as records "tag;value\n".
 *
 * Call SET_OUTPUT_SIZE once after loading the library with the size of the buffers you
 * pass (until then the library takes them to hold 4096 bytes), then LOAD_INTERFACE with
 * the name of the card-reader driver library.
 *
 * Calls from several threads take turns inside the library. A sale spans several calls
 * over one item list (QOR_ADD_ITEM ... QOR_TRANSACTION): build each sale on one thread at
 * a time.
 *
 * Units: VAT rates in hundredths of a percent ("2000" is 20 %, "20" is 0.20 %), amounts in
 * whole cents. docs/records.md tells every record each export returns, its form and its
 * meaning, the slot each amount feeds, the largest output of each export, what the module
 * signs, and what to do with each result code.
 */
#ifndef VELMORA_H
#define VELMORA_H

#include <stdint.h>

#include "velmora_version.h" /* VELMORA_VERSION_MAJOR, _MINOR, _PATCH and _STRING */

#if defined(_WIN32)
#define VELMORA_CALL __stdcall
#elif defined(__i386__) && defined(__GNUC__)
#define VELMORA_CALL __attribute__((stdcall))
#else
#define VELMORA_CALL
#endif

#if defined(VELMORA_BUILDING_LIBRARY) && !defined(_WIN32)
#define VELMORA_API __attribute__((visibility("default")))
#else
#define VELMORA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the library itself; any other nonzero value comes from the reader driver.
   The codes and the exports with their ordinals stand in the project's one table,
   interface/velmora_interface.json, which the build holds this header to. */
enum {
    RC_OK = 0,                    /* success */
    RC_DRIVER_NOT_LOADED = 257,   /* no reader driver loaded yet: call LOAD_INTERFACE first */
    RC_DRIVER_LOAD_FAILED = 258,  /* LOAD_INTERFACE could not load the driver library */
    RC_NOT_AVAILABLE = 259,       /* the driver lacks the entry point needed; QOR_DEACTIVATE always */
    RC_OUTPUT_BUFFER = 260,       /* output pointer null or buffer too small (see SET_OUTPUT_SIZE) */
    RC_BAD_DATE = 261,            /* transaction date does not form 8 digits */
    RC_BAD_CLOCK = 262,           /* transaction hour and minute do not form 4 digits */
    RC_MISSING_TEXT = 263,        /* transaction text empty after filtering */
    RC_BAD_QUANTITY = 264,        /* item quantity too long or out of range */
    RC_BAD_RESPONSE = 265,        /* the module's answer could not be decoded */
    RC_REENTRANT_CALL = 266,      /* called on a thread that is already inside the library (a
                                     reader driver calling back from CARD_APDU); nothing done */
    RC_BAD_RATES = 272,           /* a VAT rate text is not a number or out of range */
    RC_RATES_NOT_SET = 273,       /* QOR_TRANSACTION before a successful QOR_SET_USS */
    RC_CONVERSION_FAILED = 274,   /* an amount, quantity or request does not convert */
    RC_OUT_OF_MEMORY = 275        /* the library ran out of memory: try again later */
};

/* Ordinal 1: does nothing but empty the buffer; always RC_NOT_AVAILABLE. */
VELMORA_API int32_t VELMORA_CALL QOR_DEACTIVATE(int32_t value1, int32_t value2, int32_t value3,
                                                int32_t value4, int32_t value5, char* output);
/* Ordinal 2: activate the module at a date and time with a six-character code. */
VELMORA_API int32_t VELMORA_CALL QOR_ACTIVATE(const char* year, const char* month, const char* day,
                                              const char* hour, const char* minute,
                                              const char* code, char* output);
/* Ordinal 3: signed report for a span given by two six-hex-digit values. */
VELMORA_API int32_t VELMORA_CALL QOR_REPORT_SPAN(const char* year, const char* month,
                                                 const char* day, const char* hour,
                                                 const char* minute, const char* d0,
                                                 const char* d1, char* output);
/* Ordinal 4: signed report at a date and time; copyFlag "Y" adds the REQ and RES records. */
VELMORA_API int32_t VELMORA_CALL QOR_REPORT(const char* year, const char* month, const char* day,
                                            const char* hour, const char* minute,
                                            const char* copyFlag, char* output);
/* Ordinal 5: the module's certificate as record "CRT" (Base64 DER). */
VELMORA_API int32_t VELMORA_CALL QOR_CERTIFICATE(char* output);
/* Ordinal 6: empty the item list and the per-rate totals. */
VELMORA_API int32_t VELMORA_CALL QOR_RESET_ITEMS(void);
/* Ordinal 7: sign the sale built from the items added since the last reset. The item list is
   emptied afterwards, whatever the result. Output: ITL, C7, REQ, RES, C4, C5, CB, 9E, QR; a
   buffer of 1939 bytes plus 4 * ceil(n / 3) for an item list of n bytes. */
VELMORA_API int32_t VELMORA_CALL QOR_TRANSACTION(const char* year, const char* month,
                                                 const char* day, const char* hour,
                                                 const char* minute, const char* text,
                                                 const char* flagC9, const char* flagCA,
                                                 char* output);
/* Ordinal 8: six VAT rates in hundredths of a percent ("2000" is 20 %; "0" for an unused
   slot) and "Y" for net amounts; empties the item list. */
VELMORA_API int32_t VELMORA_CALL QOR_SET_USS(const char* rate1, const char* rate2,
                                             const char* rate3, const char* rate4,
                                             const char* rate5, const char* rate6,
                                             const char* net);
/* Ordinal 9: add one sale line: quantity, texts, flags and eight amounts in cents. amount1 to
   amount6 go to the rates of QOR_SET_USS in its order; amount7 to slot 7 (any amount7, "0"
   included, marks the item); amount8 to slot 8. Slots 7 and 8 bear no VAT. */
VELMORA_API int32_t VELMORA_CALL QOR_ADD_ITEM(const char* quantity, const char* shortText,
                                              const char* text, const char* flagAA,
                                              const char* flagAB, const char* amount1,
                                              const char* amount2, const char* amount3,
                                              const char* amount4, const char* amount5,
                                              const char* amount6, const char* amount7,
                                              const char* amount8);
/* Ordinal 10: the module's booked months as records "CD" and "CF". */
VELMORA_API int32_t VELMORA_CALL QOR_BOOKED_MONTHS(char* output);
/* Ordinal 11: the module's identity and version as nine records. */
VELMORA_API int32_t VELMORA_CALL QOR_INFORMATION(char* output);
/* Ordinal 12: pass a value to the driver's SET_DEBUG_MODE. */
VELMORA_API int32_t VELMORA_CALL SET_DEBUG_MODE(int32_t value);
/* Ordinal 13: pass a value to the driver's SET_APPL_HANDLE. */
VELMORA_API int32_t VELMORA_CALL SET_APPL_HANDLE(int32_t value);
/* Ordinal 14: pass a value to the driver's HW_VERSION. */
VELMORA_API int32_t VELMORA_CALL HW_TYPE(int32_t value);
/* Ordinal 15: pass a value to the driver's SW_VERSION. */
VELMORA_API int32_t VELMORA_CALL HW_SW_VERSION(int32_t value);
/* Ordinal 16: load the reader driver "name" + ".dll" (".so" on Linux). */
VELMORA_API int32_t VELMORA_CALL LOAD_INTERFACE(const char* name);
/* Ordinal 17: capacity in bytes, terminating zero included, of the output buffers passed from now on. */
VELMORA_API int32_t VELMORA_CALL SET_OUTPUT_SIZE(uint32_t capacity);

/* Entry points of a card-reader driver library, as the library calls them. */
typedef int32_t(VELMORA_CALL* VelmoraDriverValueFn)(int32_t value); /* SW_VERSION, HW_VERSION,
                                                                      SET_APPL_HANDLE, SET_DEBUG_MODE */
typedef int32_t(VELMORA_CALL* VelmoraStartCardFn)(void);            /* START_CARD: 0 when started */
/* CARD_APDU: command as hex text; stores the address of the spaced hex response (no status
   bytes) in *response; 0 on success, 3 or 4 when the card was reset or removed. */
typedef int32_t(VELMORA_CALL* VelmoraCardApduFn)(const char* command, const char** response,
                                                 int32_t* extra);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_H */
