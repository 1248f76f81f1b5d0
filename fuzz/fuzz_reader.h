// The fuzzing reader driver's one control function.
#pragma once

#include <cstdint>

// command is null for START_CARD. The answer text must stay valid until the next call.
using FuzzAnswerSource = int32_t (*)(const char* command, const char** answer);
using FuzzSetSourceFn = void (*)(FuzzAnswerSource source);
