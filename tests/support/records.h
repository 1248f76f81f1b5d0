// The output text split into its records, for comparisons.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora_test {

using Record = std::pair<std::string, std::string>;
using Records = std::vector<Record>;

// "tag;value\n" ... ; a line without ";" is a failure and stays as a record valued
// "<no separator>", and a text that does not end in a line feed keeps its rest as a last
// record, so that a malformed text shows in the comparison.
inline Records SplitRecords(const std::string& text) {
    Records records;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t separator = line.find(';');
        if (separator == std::string::npos) {
            ADD_FAILURE() << "record without a separator: " << line;
            records.emplace_back(line, "<no separator>");
        } else {
            records.emplace_back(line.substr(0, separator), line.substr(separator + 1));
        }
        start = end + 1;
    }
    return records;
}

inline std::vector<std::string> Tags(const Records& records) {
    std::vector<std::string> tags;
    for (const Record& record : records) tags.push_back(record.first);
    return tags;
}

}  // namespace velmora_test
