// Writes tag, length, value elements into bytes built in place (FixedBytes): the item list's
// fields and the transaction record's fields and groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "codec/bytes.h"

namespace velmora {

// Tag, length byte and value.
template <typename Out>
void AppendTlv(Out& out, std::uint8_t tag, ByteView value) {
    out.push_back(tag);
    out.push_back(static_cast<std::uint8_t>(value.size()));
    out.append(value);
}

// Tag, length byte, then the value that writeValue(out) appends; it returns the value's length.
template <typename Out, typename WriteValue>
void AppendTlvWith(Out& out, std::uint8_t tag, WriteValue&& writeValue) {
    out.push_back(tag);
    const std::size_t lengthAt = out.size();
    out.push_back(0);
    out[lengthAt] = static_cast<std::uint8_t>(std::forward<WriteValue>(writeValue)(out));
}

}  // namespace velmora
