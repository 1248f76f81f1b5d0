// What every fuzz target shares: the library's exports linked in, the fuzzing reader driver
// loaded through LOAD_INTERFACE, and the host's buffer: exactly the capacity declared with
// SET_OUTPUT_SIZE, filled with a marker and ending right before an inaccessible page, so that
// a write past the capacity faults at once. What a call leaves there is checked after it.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_reader.h"
#include "velmora.h"

namespace velmora_fuzz {

// More than the records of any export need.
inline constexpr uint32_t kLargestCapacity = 1 << 17;

// Loads the fuzzing reader driver once per process, installs the answer source and declares
// the largest capacity.
void StartSession(FuzzAnswerSource source);

// SET_OUTPUT_SIZE: every later call gets a buffer of exactly this capacity.
void DeclareCapacity(uint32_t capacity);
// A capacity at the edge of the last call's text: from two bytes short of its text and zero
// to two bytes over, so that the same records once more meet the fit test where it turns.
void DeclareCapacityNearLastText(FuzzedDataProvider& input);

// What an export leaves in the host's buffer.
enum class Leaves {
    Records,      // a card operation: its records, those made before a failure included
    SaleRecords,  // QOR_TRANSACTION: its records, none after a failure
    EmptyText,    // QOR_DEACTIVATE: the empty text, and the result 259
};

// A buffer of the declared capacity, filled with the marker, for the next call; the driver's
// results are collected from here on.
char* BufferForCall();
// Aborts with a report when the result or the buffer break the rules of the output text.
void CheckCall(const char* name, Leaves leaves, int32_t result);

// One call of an export that takes the host's buffer, checked.
template <typename Call>
int32_t CallWithBuffer(const char* name, Leaves leaves, Call&& call) {
    const int32_t result = call(BufferForCall());
    CheckCall(name, leaves, result);
    return result;
}

// A result for the driver to give: mostly success, and always once the input is used up, so
// that the decoders see the answers.
int32_t DrawDriverResult(FuzzedDataProvider& input);

inline bool IsSelectApplication(const char* command) {
    return command != nullptr && std::string(command) == "00 A4 04 0C 08 D2 76 00 01 48 51 4F 52";
}

}  // namespace velmora_fuzz
