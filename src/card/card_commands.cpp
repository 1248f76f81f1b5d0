#include "card/card_commands.h"

#include "card/apdu_text.h"
#include "card/card_state.h"

namespace velmora {
namespace {

std::string UpperHex(std::size_t value, std::size_t minimumDigits) {
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789ABCDEF"[value % 16]);
        value /= 16;
    } while (value != 0);
    return PadLeftZeros(digits, minimumDigits);
}

// "80400000" or "8042" P1 "00", then Lc, the data and Le 00, all compact.
ResultCode SendProprietaryCommand(Card& card, std::string_view header, std::string_view data,
                                  const char** response, std::int32_t* extra) {
    const std::string digits = StripSpaces(data);
    const std::size_t dataBytes = digits.size() / 2;  // an odd last digit is sent, not counted
    if (dataBytes > kMaxCommandDataBytes) return RC_CONVERSION_FAILED;
    if (const ResultCode ready = card.EnsureReady(); ready != RC_OK) return ready;
    std::string command;
    command.reserve(header.size() + digits.size() + 4);
    command.append(header).append(UpperHex(dataBytes, 2)).append(digits).append("00");
    return card.SendApdu(command.c_str(), response, extra);
}

ResultCode SendFixedCommand(Card& card, const char* command, const char** response, std::int32_t* extra) {
    if (const ResultCode ready = card.EnsureReady(); ready != RC_OK) return ready;
    return card.SendApdu(command, response, extra);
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

ResultCode GetInformationData(Card& card, const char** response, std::int32_t* extra) {
    return SendFixedCommand(card, "00 CA 01 F1 00", response, extra);
}

ResultCode GetBookedMonthsData(Card& card, const char** response, std::int32_t* extra) {
    return SendFixedCommand(card, "00 CA 01 F2 00", response, extra);
}

ResultCode SendTransactionCommand(Card& card, std::string_view data, const char** response, std::int32_t* extra) {
    return SendProprietaryCommand(card, "80400000", data, response, extra);
}

ResultCode SendReportCommand(Card& card, std::string_view p1, std::string_view data, const char** response,
                             std::int32_t* extra) {
    std::string header = "8042";
    header.append(p1).append("00");
    return SendProprietaryCommand(card, header, data, response, extra);
}

ResultCode ReadCertificateFile(Card& card, std::string& certificateText, const char** response,
                               std::int32_t* extra) {
    if (const ResultCode ready = card.EnsureReady(); ready != RC_OK) return ready;
    if (const ResultCode selected = card.SendApdu("00 A4 00 0C 02 11 10", response, extra);
        selected != RC_OK) {
        return selected;
    }
    certificateText.clear();
    std::size_t offset = 0;
    std::size_t total = 0;
    std::string expectedLength = " 00";
    do {
        const std::string command = "00 b0 " + UpperHex(offset, 4) + expectedLength;
        if (const ResultCode read = card.SendApdu(command.c_str(), response, extra); read != RC_OK) {
            return read;
        }
        const std::string_view block = *response;
        const std::size_t blockBytes = block.size() / 3;
        for (char character : block) {
            if (character != ' ') certificateText.push_back(character);
        }
        if (offset == 0 && !ReadStatedFileLength(block, total)) return RC_BAD_RESPONSE;
        offset += blockBytes + 1;
        if (offset + blockBytes >= total && offset < total) {
            expectedLength = " " + UpperHex(total - offset, 2);
        }
    } while (offset < total);
    *response = certificateText.c_str();
    return RC_OK;
}

}  // namespace velmora
