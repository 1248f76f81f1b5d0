#include "transaction/sign_answer.h"

#include <algorithm>
#include <cstdint>

#include "base/conversion_failure.h"
#include "base/failure_guard.h"
#include "base/records.h"
#include "card/card_commands.h"
#include "codec/receipt_texts.h"
#include "codec/text_encodings.h"
#include "codec/tlv_reader.h"
#include "info/answer_fields.h"

namespace velmora {
namespace {

// signature: whole bytes, as its length byte states them.
ByteView SignatureBytes(const HexAnswer& answer, AnswerSpan signature) {
    if (!answer.AllHex(signature)) throw ConversionFailure("the signature is not hexadecimal");
    return answer.BytesOf(signature);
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
    HexAnswer answer;
    if (const ResultCode sent = SendTransactionCommand(card, record, answer); sent != RC_OK) return sent;
    // The module has signed: an answer beyond the bound that decodes is still delivered when
    // its records fit the host's buffer (the frame's copy decides).
    return RunGuarded(RC_BAD_RESPONSE, [&] {
        DecodeSignAnswer(record, answer, records);
        return RC_OK;
    });
}

void DecodeSignAnswer(ByteView request, const HexAnswer& answer, Records& records) {
    records.AppendRecordWith("RES", [&](std::string& text) { AppendBase64(text, answer.Bytes()); });
    TlvReader fields(answer);
    records.AppendRecord("C4", BytesAsRecordText(answer.BytesOf(fields.ReadField())));
    records.AppendRecord("C5", DecimalText(answer, fields.ReadField()));
    records.AppendRecord("CB", DecimalText(answer, fields.ReadField()));
    // A signature shorter than its own length byte would give a receipt that cannot verify.
    AppendSignatureRecord(records, SignatureBytes(answer, fields.ReadElement()));
    AppendQrRecord(records, request, answer.Bytes());
}

void AppendTransactionRequestRecord(Records& records, ByteView record) {
    records.AppendRecordWith("REQ", [&](std::string& text) { AppendBase64(text, record); });
}

void AppendQrRecord(Records& records, ByteView request, ByteView answer) {
    records.AppendRecordWith("QR", [&](std::string& text) {
        Base64Writer writer(text, Base64Alphabet::SafeInUrl);
        writer.Add(request);
        writer.Add(answer);
        writer.Finish();
    });
}

}  // namespace velmora
