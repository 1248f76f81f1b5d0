// The transaction command as the driver received it, and the fields of a record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::sign_test {

// The data of a transaction command "80400000" Lc data "00"; empty when the text is not
// one or its Lc does not count its data.
inline std::string TransactionCommandData(const std::string& command) {
    if (command.size() < 12 || command.compare(0, 8, "80400000") != 0) return "";
    if (command.compare(command.size() - 2, 2, "00") != 0) return "";
    const std::string data = command.substr(10, command.size() - 12);
    const unsigned long lc = std::stoul(command.substr(8, 2), nullptr, 16);
    return lc * 2 == data.size() ? data : "";
}

// Bytes of a spaced hex text ("0A 1B" is two).
inline std::size_t SpacedBytes(const std::string& text) { return (text.size() + 1) / 3; }

inline std::string HexByte(std::size_t value) {
    const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

}  // namespace velmora::sign_test

namespace velmora::sign_test {

struct RecordField {
    std::string tag;    // two hex digits
    std::string value;  // hex digits
    bool operator==(const RecordField&) const = default;
};

// Tag-length-value fields of a record (or of a group's value), all in hex digits; a field
// that runs past the end ends the list with the tag "truncated".
inline std::vector<RecordField> SplitFields(const std::string& hex) {
    std::vector<RecordField> fields;
    std::size_t position = 0;
    while (position < hex.size()) {
        if (position + 4 > hex.size()) return fields.push_back({"truncated", ""}), fields;
        const std::size_t length = std::stoul(hex.substr(position + 2, 2), nullptr, 16) * 2;
        if (position + 4 + length > hex.size()) return fields.push_back({"truncated", ""}), fields;
        fields.push_back({hex.substr(position, 2), hex.substr(position + 4, length)});
        position += 4 + length;
    }
    return fields;
}

inline std::vector<std::string> FieldTags(const std::vector<RecordField>& fields) {
    std::vector<std::string> tags;
    for (const RecordField& field : fields) tags.push_back(field.tag);
    return tags;
}

// The value of the first field with the tag; "absent" when there is none.
inline std::string FieldValue(const std::vector<RecordField>& fields, const std::string& tag) {
    for (const RecordField& field : fields) {
        if (field.tag == tag) return field.value;
    }
    return "absent";
}

}  // namespace velmora::sign_test
