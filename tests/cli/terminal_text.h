// Reading what the program prints for a person: lines, and columns of UTF-8 text.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace velmora_cli_test {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Columns on a terminal: one per UTF-8 code point.
inline size_t Columns(const std::string& line) {
    size_t columns = 0;
    for (char c : line) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
    }
    return columns;
}

// A line's code points, one per terminal column.
inline std::vector<std::string> CodePoints(const std::string& line) {
    std::vector<std::string> points;
    for (char c : line) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 || points.empty()) {
            points.emplace_back(1, c);
        } else {
            points.back() += c;
        }
    }
    return points;
}

// Columns from to to of a line, without the spaces at the end.
inline std::string Cell(const std::vector<std::string>& points, size_t from, size_t to) {
    std::string cell;
    for (size_t i = from; i < to && i < points.size(); ++i) cell += points[i];
    cell.erase(cell.find_last_not_of(' ') + 1);
    return cell;
}

}  // namespace velmora_cli_test
