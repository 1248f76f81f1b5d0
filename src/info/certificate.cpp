#include "info/certificate.h"

#include "base/failure_guard.h"
#include "card/card_commands.h"
#include "codec/text_encodings.h"

namespace velmora {

ResultCode ReturnCertificate(Card& card, Records& records) {
    HexAnswer certificate;
    if (const ResultCode read = ReadCertificateFile(card, certificate); read != RC_OK) return read;
    return RunGuarded(RC_BAD_RESPONSE, [&] {
        records.AppendRecordWith("CRT", [&](std::string& text) { AppendBase64(text, certificate.Bytes()); });
        return RC_OK;
    });
}

}  // namespace velmora
