#include "apdu_text.h"

namespace velmora_pcsc {
namespace {

int DigitValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<Bytes> ParseCommandText(std::string_view text) {
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    int pendingDigit = -1;  // the first digit of a pair, until its second arrives
    for (char character : text) {
        if (character == ' ') {
            if (pendingDigit >= 0) return std::nullopt;  // a lone digit before the space
            continue;
        }
        const int value = DigitValue(character);
        if (value < 0) return std::nullopt;
        if (pendingDigit < 0) {
            pendingDigit = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(pendingDigit * 16 + value));
            pendingDigit = -1;
        }
    }
    if (pendingDigit >= 0 || bytes.empty()) return std::nullopt;
    return bytes;
}

std::string FormatSpacedHex(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if (count == 0) return text;
    text.reserve(count * 3 - 1);
    for (std::size_t index = 0; index < count; ++index) {
        if (index > 0) text.push_back(' ');
        text.push_back(kDigits[bytes[index] >> 4]);
        text.push_back(kDigits[bytes[index] & 0x0F]);
    }
    return text;
}

}  // namespace velmora_pcsc
