#include "apdu.h"

namespace qorsim {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<Bytes> ParseCommandText(std::string_view text) {
    Bytes bytes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view run = text.substr(pos, end - pos);
        if (run.empty() || run.size() % 2 != 0) return std::nullopt;
        for (std::size_t i = 0; i < run.size(); i += 2) {
            const int high = HexValue(run[i]);
            const int low = HexValue(run[i + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        if (end == text.size()) break;
        pos = end + 1;
        if (pos == text.size()) return std::nullopt;  // trailing space
    }
    return bytes;
}

std::string FormatAnswerText(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) text.push_back(' ');
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<Apdu> ParseApdu(ByteView bytes) {
    if (bytes.size() < 4) return std::nullopt;
    Apdu apdu;
    apdu.cla = bytes[0];
    apdu.ins = bytes[1];
    apdu.p1 = bytes[2];
    apdu.p2 = bytes[3];
    const std::size_t n = bytes.size();
    if (n == 4) return apdu;
    if (n == 5) {
        apdu.hasLe = true;
        apdu.le = bytes[4] == 0 ? 256 : bytes[4];
        return apdu;
    }
    const std::size_t lc = bytes[4];
    if (lc == 0) return std::nullopt;  // extended lengths are not supported
    if (n != 5 + lc && n != 6 + lc) return std::nullopt;
    apdu.hasData = true;
    apdu.data.assign(bytes.begin() + 5, bytes.begin() + 5 + static_cast<std::ptrdiff_t>(lc));
    if (n == 6 + lc) {
        apdu.hasLe = true;
        apdu.le = bytes[n - 1] == 0 ? 256 : bytes[n - 1];
    }
    return apdu;
}

}  // namespace qorsim
