// The module's state file as the tests take it apart and put it together again.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bytes.h"
#include "crypto.h"

namespace qorsim_test {

// The lines of a text, without their line feeds.
inline std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The lines joined, each with its line feed, then the checksum line the module writes for
// them: a state file that is damaged only in what its lines say.
inline std::string WithChecksum(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const auto digest = qorsim::Sha256(qorsim::AsBytes(text));
    EXPECT_TRUE(digest.has_value());
    std::string hex;
    for (std::uint8_t byte : digest.value_or(qorsim::Bytes{})) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        hex += pair;
    }
    return text + "sha256 " + hex + "\n";
}

// The state file's lines but its checksum, with the lines that start with prefix left out.
inline std::vector<std::string> ContentWithout(const std::string& state, const std::string& prefix) {
    std::vector<std::string> lines = LinesOf(state);
    if (!lines.empty()) lines.pop_back();  // the checksum
    std::erase_if(lines, [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    return lines;
}

}  // namespace qorsim_test
