#include "transaction/sign_answer.h"

#include <algorithm>
#include <cstdint>

#include "boundary/failure_guard.h"
#include "boundary/library_wide.h"
#include "boundary/output_text.h"
#include "card/answer_digits.h"
#include "card/apdu_text.h"
#include "card/card_commands.h"
#include "codec/conversion_failure.h"
#include "codec/packed_decimal.h"
#include "codec/text_encodings.h"
#include "transaction/receipt_texts.h"

namespace velmora {
namespace {

constinit LibraryWide<std::string> qrText;

Bytes SignatureBytes(std::string_view digits) {
    if (digits.size() % 2 != 0) throw ConversionFailure("the signature has an odd number of digits");
    const bool allHex = std::all_of(digits.begin(), digits.end(),
                                    [](char digit) { return HexDigitValue(digit) != kNotHexDigit; });
    if (!allHex) throw ConversionFailure("the signature is not hexadecimal");
    return ApduTextToBytes(digits);
}

}  // namespace

ResultCode SendTransaction(ByteView record) {
    AppendTransactionRequestRecord(record);
    const char* response = nullptr;
    std::int32_t extra = 0;
    const ResultCode sent = SendTransactionCommand(BytesToSpacedHex(record), &response, &extra);
    if (sent != RC_OK) return sent;
    // The driver's text lives only until its next call.
    const std::string answer = response != nullptr ? response : "";
    return RunGuarded(RC_BAD_RESPONSE, [&] {
        DecodeSignAnswer(answer);
        return RC_OK;
    });
}

void DecodeSignAnswer(std::string_view answer) {
    const std::string digits = StripSpaces(answer);
    AppendTransactionResponseRecord(digits);
    AnswerDigits fields(digits);
    AppendRecord("C4", BytesAsText(ApduTextToBytes(fields.TakeFieldValue())));
    AppendRecord("C5", HexToDecimalText(fields.TakeFieldValue()));
    AppendRecord("CB", HexToDecimalText(fields.TakeFieldValue()));
    AppendSignatureRecord(SignatureBytes(fields.TakeFieldValue()));
    AppendQrRecord();
}

void AppendTransactionRequestRecord(ByteView record) {
    *qrText = BytesToCompactHex(record);
    AppendRecord("REQ", EncodeBase64(record));
}

void AppendTransactionResponseRecord(std::string_view answerDigits) {
    qrText->append(answerDigits);
    AppendRecord("RES", EncodeBase64(ApduTextToBytes(answerDigits)));
}

void AppendQrRecord() {
    std::string text = EncodeBase64(ApduTextToBytes(*qrText));
    // Safe in a URL: "-" and "_" instead of "+" and "/".
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    *qrText = std::move(text);
    AppendRecord("QR", *qrText);
}

const std::string& QrText() noexcept { return *qrText; }

void ReleaseQrText() noexcept { qrText.Release(); }

}  // namespace velmora
