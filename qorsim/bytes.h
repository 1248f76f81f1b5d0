// Byte strings of the emulated module.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qorsim {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline void Append(Bytes& to, ByteView from) { to.insert(to.end(), from.begin(), from.end()); }

// A data object: tag, one length byte, value (values here never exceed 255 bytes).
inline void AppendElement(Bytes& to, std::uint8_t tag, ByteView value) {
    to.push_back(tag);
    to.push_back(static_cast<std::uint8_t>(value.size()));
    Append(to, value);
}

inline Bytes BigEndian32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

}  // namespace qorsim
