#include "failure_report.h"

#include <nlohmann/json.hpp>

namespace velmora_cli {

std::string FailureJson(const Failure& failure) {
    using Json = nlohmann::ordered_json;
    Json object;
    object["result"] = failure.result ? Json(*failure.result) : Json(nullptr);
    object["name"] = JsonText(failure.name);
    object["meaning"] = JsonText(failure.meaning);
    if (!failure.exportName.empty()) object["export"] = JsonText(failure.exportName);
    if (!failure.details.empty()) {
        Json details = Json::array();
        for (const std::string& detail : failure.details) details.push_back(JsonText(detail));
        object["details"] = details;
    }
    if (failure.sale) {
        object["counted"] = failure.counted ? Json(*failure.counted) : Json(nullptr);
        object["outcome"] = JsonText(failure.outcome);
        object["counterBefore"] = failure.counterBefore.empty() ? Json(nullptr) : Json(JsonText(failure.counterBefore));
        object["counterAfter"] = failure.counterAfter ? Json(JsonText(*failure.counterAfter)) : Json(nullptr);
        if (!failure.problems.empty()) {
            Json problems = Json::array();
            for (const std::string& problem : failure.problems) problems.push_back(JsonText(problem));
            object["problems"] = problems;
        }
    }
    object["exitStatus"] = static_cast<int>(failure.status);
    object["exitClass"] = ExitStatusOf(failure.status).name;
    object["records"] = RecordsToJsonArray(failure.records);
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace velmora_cli
