// The records of one card operation and their copy into the host's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result_code.h"

namespace velmora {

inline constexpr std::uint32_t kDefaultOutputCapacity = 4096;

void AppendRecord(std::string_view tag, std::string_view value);
// Empties the output text and writes an empty text into the buffer when one byte fits.
void ResetOutput(char* output) noexcept;
// Copies the text and its terminating zero, or returns RC_OUTPUT_BUFFER and writes nothing.
ResultCode CopyOutput(char* output) noexcept;
// Drops the records appended so far (a failed transaction returns none).
void DiscardOutput() noexcept;
const std::string& OutputText() noexcept;

// What the host's buffer can take, known before the work appends anything.
struct OutputRoom {
    bool bufferGiven = false;
    std::uint32_t capacity = 0;
    // Whether a text of textLength characters and its terminating zero fit.
    bool Holds(std::size_t textLength) const noexcept { return bufferGiven && textLength < capacity; }
};
OutputRoom RoomOf(const char* output) noexcept;
// Characters of one record "tag;value\n".
constexpr std::size_t RecordLength(std::size_t tagLength, std::size_t valueLength) noexcept {
    return tagLength + valueLength + 2;
}

void SetOutputCapacity(std::uint32_t capacity) noexcept;
void ReleaseOutputText() noexcept;

}  // namespace velmora
