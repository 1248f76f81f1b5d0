#include "report/report_requests.h"

namespace velmora {

ResultCode RequestReport(const ReportMoment&, std::string_view) { return RC_NOT_AVAILABLE; }
ResultCode RequestReportSpan(const ReportMoment&, std::string_view, std::string_view) {
    return RC_NOT_AVAILABLE;
}
ResultCode ActivateModule(const ReportMoment&, std::string_view) { return RC_NOT_AVAILABLE; }

}  // namespace velmora
