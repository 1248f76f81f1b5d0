// A failed command as a script reads it: with --json, one JSON object on standard output,
// e.g. {"result": 4, "name": "", "meaning": "4: the reader driver reports ...", "export":
// "QOR_TRANSACTION", "counted": true, "exitStatus": 5, "exitClass": "counted-answer-lost", ...}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "records.h"

namespace velmora_cli {

struct Failure {
    ExitStatus status = ExitStatus::Failed;
    std::optional<int32_t> result;  // the failed export's result; none when no export failed
    std::string exportName;         // that export
    std::string name;               // the result's name (RC_...), "" for a driver's result
    std::string meaning;            // the result described, or what failed
    std::vector<std::string> details;  // further lines for a person (the loader's reasons)
    std::string answer;             // what the library returned before the failure, as it came
    std::vector<Record> records;    // the same, as records
    // The sale command only:
    bool sale = false;
    std::optional<bool> counted;         // none: unknown
    std::string outcome;                 // what happened to the sale and what to do
    std::string counterBefore;           // C5 read before the sale, "" when not read
    std::optional<std::string> counterAfter;  // read after the failure; none when not read
    std::vector<std::string> problems;   // a signed sale's: what could not be written
};

// The object as one line of JSON, ended by "\n".
std::string FailureJson(const Failure& failure);

}  // namespace velmora_cli
