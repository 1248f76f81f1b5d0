// The records that one export returns to the host: "tag;value\n" each, in the order
// appended, copied with a terminating zero into the host's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result_code.h"

namespace velmora {

inline constexpr std::uint32_t kDefaultOutputCapacity = 4096;

// What the host's buffer can take, known before the work appends anything.
struct OutputRoom {
    bool bufferGiven = false;
    std::uint32_t capacity = 0;
    // Whether a text of textLength characters and its terminating zero fit.
    bool Holds(std::size_t textLength) const noexcept { return bufferGiven && textLength < capacity; }
};

inline OutputRoom RoomOf(const char* output, std::uint32_t capacity) noexcept {
    return {output != nullptr, capacity};
}

// Characters of one record "tag;value\n".
constexpr std::size_t RecordLength(std::size_t tagLength, std::size_t valueLength) noexcept {
    return tagLength + valueLength + 2;
}

class Records {
public:
    // Tag and value as they are: no escaping, no check for ";" or a line feed inside them.
    void AppendRecord(std::string_view tag, std::string_view value);

    // "tag;", then what writeValue appends to the text it is given, then "\n": for values
    // encoded straight into the records. A value that fails leaves no part of its record.
    template <typename WriteValue>
    void AppendRecordWith(std::string_view tag, WriteValue&& writeValue) {
        const std::size_t start = text_.size();
        try {
            text_.append(tag).push_back(';');
            writeValue(text_);
            text_.push_back('\n');
        } catch (...) {
            text_.resize(start);
            throw;
        }
    }

    // A whole record "tag;value\n" that the caller has laid out.
    void AppendLaidOutRecord(std::string_view record) { text_.append(record); }

    void Reserve(std::size_t length) { text_.reserve(length); }
    void Clear() noexcept { text_.clear(); }
    std::size_t Size() const noexcept { return text_.size(); }
    std::string_view Text() const noexcept { return text_; }

    // The text and its terminating zero into the host's buffer; RC_OUTPUT_BUFFER, and nothing
    // written, when they do not fit.
    ResultCode CopyTo(char* output, OutputRoom room) const noexcept;

private:
    std::string text_;
};

// An empty text in the host's buffer, when it can hold one byte.
void WriteEmptyText(char* output, OutputRoom room) noexcept;

}  // namespace velmora
