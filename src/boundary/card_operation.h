// The frame of every export that talks to the module: reset the output, do the work under a
// guard, copy the records into the host's buffer.
#pragma once

#include <utility>

#include "base/failure_guard.h"
#include "boundary/output_text.h"

namespace velmora {

enum class RecordsOnFailure { Keep, Discard };

// An unexpected failure (exhausted memory) inside the work counts as a bad answer.
template <typename Work>
ResultCode RunCardOperation(char* output, RecordsOnFailure onFailure, Work&& work) noexcept {
    ResetOutput(output);
    const ResultCode code = RunGuarded(RC_BAD_RESPONSE, std::forward<Work>(work));
    if (code != RC_OK && onFailure == RecordsOnFailure::Discard) DiscardOutput();
    const ResultCode copied = CopyOutput(output);
    return copied != RC_OK ? copied : code;
}

template <typename Work>
ResultCode RunCardOperation(char* output, Work&& work) noexcept {
    return RunCardOperation(output, RecordsOnFailure::Keep, std::forward<Work>(work));
}

}  // namespace velmora
