// Report and activation requests, sent with the report command.
#pragma once

#include <string_view>

#include "base/records.h"
#include "base/result_code.h"

namespace velmora {

struct ReportMoment {
    std::string_view year, month, day, hour, minute;
};

ResultCode RequestReport(const ReportMoment& moment, std::string_view copyFlag, Records& records);
ResultCode RequestReportSpan(const ReportMoment& moment, std::string_view d0, std::string_view d1,
                             Records& records);
ResultCode ActivateModule(const ReportMoment& moment, std::string_view code, Records& records);

}  // namespace velmora
