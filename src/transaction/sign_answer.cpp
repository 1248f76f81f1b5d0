#include "transaction/sign_answer.h"

#include <algorithm>
#include <cstdint>

#include "base/failure_guard.h"
#include "base/records.h"
#include "card/answer_digits.h"
#include "card/apdu_text.h"
#include "card/card_commands.h"
#include "base/conversion_failure.h"
#include "codec/packed_decimal.h"
#include "codec/text_encodings.h"
#include "transaction/receipt_texts.h"

namespace velmora {
namespace {

Bytes SignatureBytes(std::string_view digits) {
    if (digits.size() % 2 != 0) throw ConversionFailure("the signature has an odd number of digits");
    const bool allHex = std::all_of(digits.begin(), digits.end(),
                                    [](char digit) { return HexDigitValue(digit) != kNotHexDigit; });
    if (!allHex) throw ConversionFailure("the signature is not hexadecimal");
    return ApduTextToBytes(digits);
}

// The decimal digits of a C5 or CB value of 1, 2, 3 and 4 or more bytes at most: 255,
// 65535, 16777215 and -2147483648.
constexpr std::size_t kDecimalDigitsOfBytes[] = {0, 3, 5, 8, 11};

// The most characters that "C4", "C5", "CB" and "9E" can take: every answer byte but the
// eight tag and length bytes goes to one of the four values.
constexpr std::size_t MaxFieldRecordsLength() {
    constexpr std::size_t valueBytes = kMaxSignAnswerBytes - 8;
    std::size_t most = 0;
    for (std::size_t c5Bytes = 1; c5Bytes <= 4; ++c5Bytes) {
        for (std::size_t cbBytes = 1; cbBytes <= 4; ++cbBytes) {
            for (std::size_t signatureBytes = 0; signatureBytes + c5Bytes + cbBytes <= valueBytes; ++signatureBytes) {
                const std::size_t c4Bytes = valueBytes - c5Bytes - cbBytes - signatureBytes;
                std::size_t length = RecordLength(2, c4Bytes) + RecordLength(2, kDecimalDigitsOfBytes[c5Bytes]) +
                                     RecordLength(2, kDecimalDigitsOfBytes[cbBytes]);
                if (signatureBytes > 0) length += RecordLength(2, GroupedBase32Length(signatureBytes));
                most = std::max(most, length);
            }
        }
    }
    return most;
}

constexpr std::size_t kMaxFieldRecordsLength = MaxFieldRecordsLength();

}  // namespace

std::size_t MaxSignRecordsLength(std::size_t recordBytes) noexcept {
    return RecordLength(3, Base64Length(recordBytes)) +                        // REQ
           RecordLength(3, Base64Length(kMaxSignAnswerBytes)) +                // RES
           kMaxFieldRecordsLength +                                            // C4, C5, CB, 9E
           RecordLength(2, Base64Length(recordBytes + kMaxSignAnswerBytes));   // QR
}

ResultCode SendTransaction(Card& card, ByteView record, Records& records) {
    AppendTransactionRequestRecord(records, record);
    const char* response = nullptr;
    std::int32_t extra = 0;
    const ResultCode sent = SendTransactionCommand(card, BytesToSpacedHex(record), &response, &extra);
    if (sent != RC_OK) return sent;
    // The driver's text lives only until its next call.
    const std::string answer = response != nullptr ? response : "";
    // Only an answer within the bound can be sure to fit the room checked before sending.
    if (ApduTextToBytes(answer).size() > kMaxSignAnswerBytes) return RC_BAD_RESPONSE;
    return RunGuarded(RC_BAD_RESPONSE, [&] {
        DecodeSignAnswer(record, answer, records);
        return RC_OK;
    });
}

void DecodeSignAnswer(ByteView request, std::string_view answer, Records& records) {
    const std::string digits = StripSpaces(answer);
    const Bytes answerBytes = ApduTextToBytes(digits);
    records.AppendRecord("RES", EncodeBase64(answerBytes));
    AnswerDigits fields(digits);
    records.AppendRecord("C4", BytesAsRecordText(ApduTextToBytes(fields.TakeFieldValue())));
    records.AppendRecord("C5", HexToDecimalText(fields.TakeFieldValue()));
    records.AppendRecord("CB", HexToDecimalText(fields.TakeFieldValue()));
    AppendSignatureRecord(records, SignatureBytes(fields.TakeFieldValue()));
    AppendQrRecord(records, request, answerBytes);
}

void AppendTransactionRequestRecord(Records& records, ByteView record) {
    records.AppendRecord("REQ", EncodeBase64(record));
}

void AppendQrRecord(Records& records, ByteView request, ByteView answer) {
    Bytes bytes(request.begin(), request.end());
    bytes.insert(bytes.end(), answer.begin(), answer.end());
    std::string text = EncodeBase64(bytes);
    // Safe in a URL: "-" and "_" instead of "+" and "/".
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    records.AppendRecord("QR", text);
}

}  // namespace velmora
