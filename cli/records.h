// The library's answer text, "tag;value" records ended by line feeds, as a list.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_cli {

struct Record {
    std::string tag;
    std::string value;
};

// Splits an answer into records. A value may hold ";" (only the first one ends the tag), and
// a line that does not start with a tag and ";" continues the previous value (values are
// copied unescaped, so a module's text may carry a line feed).
std::vector<Record> ParseRecords(std::string_view text);

// The value of the first record with this tag.
std::optional<std::string> FindRecord(const std::vector<Record>& records, std::string_view tag);

// A text for JSON: UTF-8 as it stands, anything else taken as Latin-1, so every byte survives.
std::string JsonText(std::string_view text);

// The records as a JSON array of {"tag": ..., "value": ...}. Texts that are not UTF-8 are
// taken as Latin-1, so every byte survives.
nlohmann::ordered_json RecordsToJsonArray(const std::vector<Record>& records);
// The same array as indented text.
std::string RecordsToJson(const std::vector<Record>& records);

// A text safe to print on a terminal: control characters become \xNN.
std::string Printable(std::string_view text);

}  // namespace velmora_cli
