// Reading the module's answers as hexadecimal digits, two per byte, laid out as tag,
// length, value fields. Nothing is ever read beyond the answer.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora {

class AnswerDigits {
public:
    explicit AnswerDigits(std::string_view digits) noexcept : rest_(digits) {}

    // Exactly count digits; throws ConversionFailure when fewer remain.
    std::string_view Take(std::size_t count);
    // At most count digits: a value may be cut short by the end of the answer.
    std::string_view TakeAtMost(std::size_t count) noexcept;
    // One byte as a number; throws unless two hexadecimal digits remain.
    std::size_t TakeByteValue();
    // Tag (skipped, never compared) and length byte, then up to length bytes of value.
    std::string_view TakeFieldValue();

private:
    std::string_view rest_;
};

}  // namespace velmora
