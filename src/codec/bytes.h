// Byte strings shared by every subsystem: the module speaks bytes, the host 8-bit texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/conversion_failure.h"

namespace velmora {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// An 8-bit text read as bytes: each character counts as one byte.
inline ByteView AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view BytesAsTextView(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Bytes in place, at most Capacity of them: records built without memory of their own. A
// byte beyond the capacity is not written: ConversionFailure.
template <std::size_t Capacity>
class FixedBytes {
public:
    void push_back(std::uint8_t byte) {
        if (size_ == Capacity) ThrowFull();
        bytes_[size_++] = byte;
    }
    void append(ByteView bytes) {
        if (bytes.size() > Capacity - size_) ThrowFull();
        for (std::uint8_t byte : bytes) bytes_[size_++] = byte;
    }
    std::uint8_t& operator[](std::size_t index) noexcept { return bytes_[index]; }
    std::size_t size() const noexcept { return size_; }
    ByteView View() const noexcept { return ByteView(bytes_.data(), size_); }

private:
    [[noreturn]] static void ThrowFull();

    // Left uninitialised: only the first size_ bytes are ever read.
    std::array<std::uint8_t, Capacity> bytes_;
    std::size_t size_ = 0;
};

template <std::size_t Capacity>
void FixedBytes<Capacity>::ThrowFull() {
    throw ConversionFailure("more bytes than the record can hold");
}

}  // namespace velmora
