#include "transaction/sign_answer.h"

#include <algorithm>
#include <cstdint>

#include "boundary/failure_guard.h"
#include "boundary/library_wide.h"
#include "boundary/output_text.h"
#include "card/apdu_text.h"
#include "card/card_commands.h"
#include "codec/conversion_failure.h"
#include "codec/packed_decimal.h"
#include "codec/text_encodings.h"
#include "transaction/receipt_texts.h"

namespace velmora {
namespace {

constinit LibraryWide<std::string> qrText;

// The answer's fields one after another: a tag byte (never looked at), a length byte and
// that many value bytes, or what is left of them.
class AnswerFields {
public:
    explicit AnswerFields(std::string_view digits) : rest_(digits) {}

    std::string_view Next() {
        if (rest_.size() < 4) throw ConversionFailure("the answer ends before a field's length");
        const std::uint8_t high = HexDigitValue(rest_[2]);
        const std::uint8_t low = HexDigitValue(rest_[3]);
        if (high == kNotHexDigit || low == kNotHexDigit) {
            throw ConversionFailure("a field length of the answer is not hexadecimal");
        }
        rest_.remove_prefix(4);
        const std::size_t valueDigits = 2 * (std::size_t{high} * 16 + low);
        const std::string_view value = rest_.substr(0, valueDigits);
        rest_.remove_prefix(value.size());
        return value;
    }

private:
    std::string_view rest_;
};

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
    AnswerFields fields(digits);
    AppendRecord("C4", BytesAsText(ApduTextToBytes(fields.Next())));
    AppendRecord("C5", HexToDecimalText(fields.Next()));
    AppendRecord("CB", HexToDecimalText(fields.Next()));
    AppendSignatureRecord(SignatureBytes(fields.Next()));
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
