#include "card/card_commands.h"

#include "codec/hex.h"
#include "codec/host_text.h"

namespace velmora {
namespace {

void AppendUpperHex(std::string& text, std::size_t value, std::size_t minimumDigits) {
    char digits[2 * sizeof value];
    std::size_t count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[value % 16];
        value /= 16;
    } while (value != 0);
    for (; count < minimumDigits; --minimumDigits) text.push_back('0');
    while (count > 0) text.push_back(digits[--count]);
}

ResultCode SendFixedCommand(Card& card, const char* command, HexAnswer& answer) {
    if (const ResultCode ready = card.EnsureReady(); ready != RC_OK) return ready;
    std::int32_t extra = 0;
    return card.Exchange(command, answer, &extra);
}

// The file starts with a DER header 30 82 LL LL: its length is the third and fourth byte
// plus the four header bytes. Positions 7, 8, 10 and 11 of the spaced first block.
bool ReadStatedFileLength(std::string_view firstBlock, std::size_t& total) {
    if (firstBlock.size() < 11) return false;
    std::size_t value = 0;
    for (std::size_t position : {6u, 7u, 9u, 10u}) {
        const std::uint8_t digit = HexDigitValue(firstBlock[position]);
        if (digit == kNotHexDigit) return false;
        value = value * 16 + digit;
    }
    total = value + 4;
    return true;
}

}  // namespace

ResultCode GetInformationData(Card& card, HexAnswer& answer) { return SendFixedCommand(card, "00 CA 01 F1 00", answer); }

ResultCode GetBookedMonthsData(Card& card, HexAnswer& answer) {
    return SendFixedCommand(card, "00 CA 01 F2 00", answer);
}

// "80400000", Lc, the data and Le 00, all compact.
ResultCode SendTransactionCommand(Card& card, ByteView record, HexAnswer& answer) {
    if (record.size() > kMaxCommandDataBytes) return RC_CONVERSION_FAILED;
    if (const ResultCode ready = card.EnsureReady(); ready != RC_OK) return ready;
    std::string& command = card.CommandText();
    command.append("80400000");
    AppendUpperHex(command, record.size(), 2);
    AppendCompactHex(command, record);
    command.append("00");
    std::int32_t extra = 0;
    return card.Exchange(command.c_str(), answer, &extra);
}

// "8042", P1, "00", Lc, the request's digits and Le 00, all compact.
ResultCode SendReportCommand(Card& card, std::string_view p1, std::string_view requestText, HexAnswer& answer,
                             std::size_t secretDigits) {
    const std::string digits = StripSpaces(requestText);
    const std::size_t dataBytes = digits.size() / 2;  // an odd last digit is sent, not counted
    if (dataBytes > kMaxCommandDataBytes) return RC_CONVERSION_FAILED;
    if (const ResultCode ready = card.EnsureReady(); ready != RC_OK) return ready;
    std::string& command = card.CommandText();
    command.append("8042").append(p1).append("00");
    AppendUpperHex(command, dataBytes, 2);
    command.append(digits).append("00");
    std::int32_t extra = 0;
    return card.Exchange(command.c_str(), answer, &extra, secretDigits);
}

ResultCode ReadCertificateFile(Card& card, HexAnswer& certificate) {
    if (const ResultCode ready = card.EnsureReady(); ready != RC_OK) return ready;
    // One extra integer for all the commands of the read.
    std::int32_t extra = 0;
    const char* response = nullptr;
    if (const ResultCode selected = card.SendApdu("00 A4 00 0C 02 11 10", &response, &extra); selected != RC_OK) {
        return selected;
    }
    // The blocks' digits without their spaces, read as one answer at the end.
    std::string digits;
    std::size_t offset = 0;
    std::size_t total = 0;
    std::size_t expectedLength = 0;  // Le: 00 asks for up to 256 bytes
    do {
        std::string& command = card.CommandText();
        command.append("00 b0 ");
        AppendUpperHex(command, offset, 4);
        command.push_back(' ');
        AppendUpperHex(command, expectedLength, 2);
        if (const ResultCode read = card.SendApdu(command.c_str(), &response, &extra); read != RC_OK) return read;
        const std::string_view block = response;
        const std::size_t blockBytes = block.size() / 3;
        for (const char character : block) {
            if (character != ' ') digits.push_back(character);
        }
        if (offset == 0 && !ReadStatedFileLength(block, total)) return RC_BAD_RESPONSE;
        offset += blockBytes + 1;
        if (offset + blockBytes >= total && offset < total) expectedLength = total - offset;
    } while (offset < total);
    certificate.Read(digits);
    return RC_OK;
}

}  // namespace velmora
