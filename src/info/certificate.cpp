#include "info/certificate.h"

#include "base/failure_guard.h"
#include "base/records.h"
#include "card/apdu_text.h"
#include "card/card_commands.h"
#include "codec/text_encodings.h"

namespace velmora {

ResultCode ReturnCertificate(Card& card, Records& records) {
    const char* response = nullptr;
    std::int32_t extra = 0;
    std::string certificateText;
    if (const ResultCode read = ReadCertificateFile(card, certificateText, &response, &extra); read != RC_OK) {
        return read;
    }
    return RunGuarded(RC_BAD_RESPONSE, [&] {
        records.AppendRecord("CRT", EncodeBase64(ApduTextToBytes(certificateText)));
        return RC_OK;
    });
}

}  // namespace velmora
