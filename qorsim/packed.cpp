#include "packed.h"

namespace qorsim {

bool IsPackedDigits(ByteView bytes) {
    for (std::uint8_t byte : bytes) {
        if ((byte >> 4) > 9 || (byte & 0x0F) > 9) return false;
    }
    return true;
}

std::string PackedDigitsText(ByteView bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        text.push_back(static_cast<char>('0' + (byte >> 4)));
        text.push_back(static_cast<char>('0' + (byte & 0x0F)));
    }
    return text;
}

Bytes PackDigitText(const std::string& digits) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(((digits[i] - '0') << 4) | (digits[i + 1] - '0')));
    }
    return bytes;
}

std::optional<std::int64_t> ReadPackedAmount(ByteView bytes) {
    if (bytes.empty() || bytes.size() > kMaxAmountBytes) return std::nullopt;
    const std::uint8_t sign = bytes.back() & 0x0F;
    if (sign != 0x0C && sign != 0x0D) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = bytes[i] >> 4;
        if (high > 9) return std::nullopt;
        value = value * 10 + high;
        if (i + 1 == bytes.size()) break;
        const int low = bytes[i] & 0x0F;
        if (low > 9) return std::nullopt;
        value = value * 10 + low;
    }
    return sign == 0x0D ? -value : value;
}

Bytes PackAmount(std::int64_t amount) {
    const bool negative = amount < 0;
    std::string digits = std::to_string(negative ? -static_cast<std::uint64_t>(amount)
                                                 : static_cast<std::uint64_t>(amount));
    if (digits.size() % 2 == 0) digits.insert(digits.begin(), '0');
    Bytes bytes = PackDigitText(digits.substr(0, digits.size() - 1));
    bytes.push_back(static_cast<std::uint8_t>(((digits.back() - '0') << 4) | (negative ? 0x0D : 0x0C)));
    return bytes;
}

bool IsPackedDate(ByteView bytes) {
    if (bytes.size() != 4 || !IsPackedDigits(bytes)) return false;
    const std::string digits = PackedDigitsText(bytes);
    const int year = std::stoi(digits.substr(0, 4));
    const int month = std::stoi(digits.substr(4, 2));
    const int day = std::stoi(digits.substr(6, 2));
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int lastDay = kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= lastDay;
}

bool IsPackedTime(ByteView bytes) {
    if (bytes.size() != 2 || !IsPackedDigits(bytes)) return false;
    const int hour = (bytes[0] >> 4) * 10 + (bytes[0] & 0x0F);
    const int minute = (bytes[1] >> 4) * 10 + (bytes[1] & 0x0F);
    return hour <= 23 && minute <= 59;
}

}  // namespace qorsim
