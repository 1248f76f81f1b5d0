#include "report/report_requests.h"

#include <cstdint>
#include <string>

#include "base/failure_guard.h"
#include "base/records.h"
#include "card/card_commands.h"
#include "codec/hex.h"
#include "codec/host_text.h"
#include "codec/text_encodings.h"
#include "report/report_decoder.h"

namespace velmora {
namespace {

constexpr std::string_view kReportWithCopies = "01";
constexpr std::string_view kReportWithoutCopies = "02";
constexpr std::string_view kReportSpan = "03";
constexpr std::string_view kActivation = "04";

// The host's texts go in as passed: no check of length or digits, the module judges them.
std::string Filled(std::string_view text) { return PadLeftZeros(text, 2); }

// "CD04" date, "CE02" time. The year is filled only in the plain report.
std::string MomentData(const ReportMoment& moment, bool fillYear) {
    std::string data = "CD04";
    data.append(fillYear ? Filled(moment.year) : std::string(moment.year))
        .append(Filled(moment.month))
        .append(Filled(moment.day))
        .append("CE02")
        .append(Filled(moment.hour))
        .append(Filled(moment.minute));
    return data;
}

// The request's bytes: the host's texts stand in it as passed, so any character may be there.
void AppendReportRequestRecord(Records& records, std::string_view data) {
    records.AppendRecordWith("REQ", [&](std::string& text) { AppendBase64(text, ApduTextToBytes(StripSpaces(data))); });
}

void AppendReportResponseRecord(Records& records, const HexAnswer& answer) {
    records.AppendRecordWith("RES", [&](std::string& text) { AppendBase64(text, answer.Bytes()); });
}

enum class Copies { Without, With };

// Sends the request and decodes the answer. The copies come before the decoded records.
// secretDigits: the request ends with a secret (the activation code) that a trace masks.
ResultCode SendRequest(Card& card, std::string_view p1, std::string_view data, Copies copies, Records& records,
                       std::size_t secretDigits = 0) {
    if (copies == Copies::With) AppendReportRequestRecord(records, data);
    HexAnswer answer;
    if (const ResultCode sent = SendReportCommand(card, p1, data, answer, secretDigits); sent != RC_OK) return sent;
    // The decoded records take less than four characters an answer byte.
    records.Reserve(records.Size() + 4 * answer.Bytes().size() + 256);
    if (copies == Copies::With) AppendReportResponseRecord(records, answer);
    return RunGuarded(RC_BAD_RESPONSE, [&] {
        DecodeReportResponse(answer, records);
        return RC_OK;
    });
}

}  // namespace

ResultCode RequestReport(Card& card, const ReportMoment& moment, std::string_view copyFlag, Records& records) {
    const bool withCopies = IsFlagOn(copyFlag);
    return SendRequest(card, withCopies ? kReportWithCopies : kReportWithoutCopies,
                       MomentData(moment, true), withCopies ? Copies::With : Copies::Without, records);
}

ResultCode RequestReportSpan(Card& card, const ReportMoment& moment, std::string_view d0, std::string_view d1,
                             Records& records) {
    std::string data = MomentData(moment, false);
    data.append("D003").append(d0).append("D103").append(d1);
    return SendRequest(card, kReportSpan, data, Copies::Without, records);
}

ResultCode ActivateModule(Card& card, const ReportMoment& moment, std::string_view code, Records& records) {
    std::string data = MomentData(moment, false);
    // Each character of the code as its byte; the spaces go when the command is built.
    data.append("C306").append(BytesToApduText(AsBytes(code)));
    return SendRequest(card, kActivation, data, Copies::Without, records, 2 * code.size());
}

}  // namespace velmora
