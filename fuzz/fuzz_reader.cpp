// A reader driver whose every answer comes from the fuzzer: START_CARD and CARD_APDU ask the
// fuzz target for a result and a response text.
#include <cstdint>

#include "fuzz_reader.h"
#include "velmora.h"

#define FUZZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FuzzAnswerSource answerSource = nullptr;

int32_t Answer(const char* command, const char** response) {
    static const char kEmpty[] = "";
    const char* answer = kEmpty;
    const int32_t result = answerSource != nullptr ? answerSource(command, &answer) : 0;
    if (response != nullptr) *response = answer;
    return result;
}

}  // namespace

FUZZ_EXPORT void FUZZ_SET_SOURCE(FuzzAnswerSource source) { answerSource = source; }

FUZZ_EXPORT int32_t VELMORA_CALL SW_VERSION(int32_t value) { return value; }
FUZZ_EXPORT int32_t VELMORA_CALL HW_VERSION(int32_t value) { return value; }
FUZZ_EXPORT int32_t VELMORA_CALL SET_APPL_HANDLE(int32_t value) { return value; }
FUZZ_EXPORT int32_t VELMORA_CALL SET_DEBUG_MODE(int32_t value) { return value; }
FUZZ_EXPORT int32_t VELMORA_CALL START_CARD(void) { return Answer(nullptr, nullptr); }
FUZZ_EXPORT int32_t VELMORA_CALL CARD_APDU(const char* command, const char** response,
                                           int32_t* extra) {
    if (extra != nullptr) *extra += 1;
    return Answer(command, response);
}
