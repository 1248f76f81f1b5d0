// What every fuzz target shares: the library's exports linked in, the fuzzing reader driver
// loaded through LOAD_INTERFACE, and a large output buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_reader.h"
#include "velmora.h"

namespace velmora_fuzz {

// Loads the fuzzing reader driver once per process and installs the answer source.
void StartSession(FuzzAnswerSource source);

// An output buffer of the capacity set with SET_OUTPUT_SIZE.
char* Output();

inline bool IsSelectApplication(const char* command) {
    return command != nullptr && std::string(command) == "00 A4 04 0C 08 D2 76 00 01 48 51 4F 52";
}

}  // namespace velmora_fuzz
