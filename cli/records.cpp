#include "records.h"

#include <nlohmann/json.hpp>

namespace velmora_cli {
namespace {

// Tags are the module's two-digit hex tags, group tags joined with them, or short words.
bool LooksLikeTag(std::string_view text) {
    if (text.empty() || text.size() > 16) return false;
    for (char c : text) {
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alphanumeric) return false;
    }
    return true;
}

bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
        else return false;
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view text) {
    std::string utf8;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

}  // namespace

std::string JsonText(std::string_view text) { return IsUtf8(text) ? std::string(text) : Latin1ToUtf8(text); }

std::vector<Record> ParseRecords(std::string_view text) {
    std::vector<Record> records;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool terminated = end != std::string_view::npos;
        if (!terminated) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const size_t separator = line.find(';');
        if (separator != std::string_view::npos && LooksLikeTag(line.substr(0, separator))) {
            records.push_back({std::string(line.substr(0, separator)), std::string(line.substr(separator + 1))});
        } else if (!records.empty()) {
            records.back().value += '\n';
            records.back().value += line;
        } else {
            records.push_back({"", std::string(line)});
        }
        start = end + 1;
    }
    return records;
}

std::optional<std::string> FindRecord(const std::vector<Record>& records, std::string_view tag) {
    for (const Record& record : records) {
        if (record.tag == tag) return record.value;
    }
    return std::nullopt;
}

nlohmann::ordered_json RecordsToJsonArray(const std::vector<Record>& records) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Record& record : records) {
        array.push_back({{"tag", JsonText(record.tag)}, {"value", JsonText(record.value)}});
    }
    return array;
}

std::string RecordsToJson(const std::vector<Record>& records) { return RecordsToJsonArray(records).dump(2); }

std::string Printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string utf8 = JsonText(text);
    std::string printable;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        unsigned control = 0x100;
        if (byte < 0x20 || byte == 0x7F) {
            control = byte;
        } else if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            // C1 controls (U+0080 to U+009F): some terminals act on them as escapes.
            control = static_cast<unsigned char>(utf8[++i]);
        }
        if (control < 0x100) {
            printable += "\\x";
            printable += kHex[control >> 4];
            printable += kHex[control & 0x0F];
        } else {
            printable += utf8[i];
        }
    }
    return printable;
}

}  // namespace velmora_cli
