#include "base/records.h"

#include <cstring>

namespace velmora {

void Records::AppendRecord(std::string_view tag, std::string_view value) {
    text_.reserve(text_.size() + RecordLength(tag.size(), value.size()));
    text_.append(tag).push_back(';');
    text_.append(value).push_back('\n');
}

ResultCode Records::CopyTo(char* output, OutputRoom room) const noexcept {
    if (!room.Holds(text_.size())) return RC_OUTPUT_BUFFER;
    std::memcpy(output, text_.c_str(), text_.size() + 1);
    return RC_OK;
}

void WriteEmptyText(char* output, OutputRoom room) noexcept {
    if (room.Holds(0)) output[0] = '\0';
}

}  // namespace velmora
