// The frame of every export that talks to the module: an empty text in the host's buffer,
// the work under a guard appending to the frame's records, and the records copied into the
// buffer. The frame alone decides what reaches the host.
#pragma once

#include <string>
#include <utility>

#include "base/failure_guard.h"
#include "base/records.h"

namespace velmora {

enum class RecordsOnFailure { Keep, Discard };

// Exhausted memory inside the work gives RC_OUT_OF_MEMORY; any other failure that the work's
// own guards leave unmapped counts as a bad answer. delivered, when given, receives a copy of
// the text that reached the host (for a trace).
template <typename Work>
ResultCode RunCardOperation(char* output, OutputRoom room, RecordsOnFailure onFailure, Work&& work,
                            std::string* delivered = nullptr) noexcept {
    WriteEmptyText(output, room);
    Records records;
    const ResultCode code = RunGuarded(RC_BAD_RESPONSE, [&] { return std::forward<Work>(work)(records); });
    if (code != RC_OK && onFailure == RecordsOnFailure::Discard) records.Clear();
    const ResultCode copied = records.CopyTo(output, room);
    if (delivered != nullptr && copied == RC_OK) {
        RunGuarded(RC_OK, [&] {
            delivered->assign(records.Text());
            return RC_OK;
        });
    }
    return copied != RC_OK ? copied : code;
}

template <typename Work>
ResultCode RunCardOperation(char* output, OutputRoom room, Work&& work) noexcept {
    return RunCardOperation(output, room, RecordsOnFailure::Keep, std::forward<Work>(work));
}

}  // namespace velmora
