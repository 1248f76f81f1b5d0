// Report and activation requests, sent with the report command.
#pragma once

#include <string_view>

#include "base/records.h"
#include "base/result_code.h"
#include "card/card_state.h"

namespace velmora {

struct ReportMoment {
    std::string_view year, month, day, hour, minute;
};

ResultCode RequestReport(Card& card, const ReportMoment& moment, std::string_view copyFlag, Records& records);
ResultCode RequestReportSpan(Card& card, const ReportMoment& moment, std::string_view d0, std::string_view d1,
                             Records& records);
ResultCode ActivateModule(Card& card, const ReportMoment& moment, std::string_view code, Records& records);

}  // namespace velmora
