// The records of one card operation and their copy into the host's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "boundary/result_code.h"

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

void SetOutputCapacity(std::uint32_t capacity) noexcept;
void ReleaseOutputText() noexcept;

}  // namespace velmora
