// Helpers shared by the codec tests: byte literals written as hexadecimal text and
// repeatable pseudo-random inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace velmora::test {

// "01 2D" or "012D" to the bytes 01 2D; the tables read better with spaces.
inline Bytes HexBytes(std::string_view hex) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::invalid_argument("bad hex digit in test literal");
    };
    Bytes out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        if (high < 0) {
            high = value(c);
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + value(c)));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd hex digit count in test literal");
    return out;
}

// Compact upper-case hexadecimal, for failure messages and comparisons.
inline std::string Hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

// SplitMix64: the same inputs on every platform and every run.
class PseudoRandom {
public:
    explicit PseudoRandom(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // 0 to bound - 1.
    std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }

    Bytes NextBytes(std::size_t count) {
        Bytes out(count);
        for (auto& b : out) b = static_cast<std::uint8_t>(Next() >> 56);
        return out;
    }

private:
    std::uint64_t state_;
};

}  // namespace velmora::test
