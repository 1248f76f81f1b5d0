#include "apdu.h"

#include "hex_text.h"

namespace qorsim {

std::optional<Bytes> ParseCommandText(std::string_view text) {
    return velmora_drivers::ParseHexBytes(text, velmora_drivers::Spacing::kSingle);
}

std::string FormatAnswerText(ByteView bytes) { return velmora_drivers::FormatSpacedHex(bytes); }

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
