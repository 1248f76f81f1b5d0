// Base64, Base32 and its grouped form, the item text filter, and the module's texts as record
// values. The encoders write straight into the text they are given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace velmora {

constexpr std::size_t Base64Length(std::size_t byteCount) { return 4 * ((byteCount + 2) / 3); }
constexpr std::size_t Base32Length(std::size_t byteCount) { return 8 * ((byteCount + 4) / 5); }
constexpr std::size_t GroupedBase32Length(std::size_t byteCount) {
    const std::size_t plain = Base32Length(byteCount);
    return plain == 0 ? 0 : plain + (plain - 1) / 5;
}

// RFC 4648 section 4 with "=" padding and no line breaks, over bytes given in parts. The
// alphabet safe in a URL has "-" and "_" in place of "+" and "/".
enum class Base64Alphabet { Standard, SafeInUrl };

class Base64Writer {
public:
    explicit Base64Writer(std::string& text, Base64Alphabet alphabet = Base64Alphabet::Standard) noexcept
        : text_(text), alphabet_(alphabet) {}
    void Add(ByteView bytes);
    // Writes the last group with its padding.
    void Finish();

private:
    std::string& text_;
    Base64Alphabet alphabet_;
    std::uint8_t pending_[2] = {};
    std::size_t pendingCount_ = 0;
};

void AppendBase64(std::string& text, ByteView bytes);
std::string EncodeBase64(ByteView bytes);
// RFC 4648 section 6, "=" padding.
void AppendBase32(std::string& text, ByteView bytes);
std::string EncodeBase32(ByteView bytes);
// Base32 with "-" after every fifth character except the last: "2EBJ5-LEODL-...".
void AppendGroupedBase32(std::string& text, ByteView bytes);
std::string GroupedBase32(ByteView bytes);

inline constexpr std::size_t kFilteredTextLength = 16;
// At most 16 characters of "#", "0"-"9", "a"-"z" (see FilterText), appended to out one
// byte at a time; returns how many.
template <typename Out>
std::size_t AppendFilteredText(Out& out, std::string_view text, std::size_t maxLength = kFilteredTextLength);
std::string FilterText(std::string_view text);

// Whether the module's bytes can stand as a record value: a control byte (below 20 hex, or
// 7F) would end the record or the host's text early.
bool IsRecordText(ByteView bytes) noexcept;
// The module's bytes as a record value; ConversionFailure for a control byte.
std::string_view BytesAsRecordText(ByteView bytes);

namespace filter_detail {

// What becomes of each character: 0 removes it, anything else is what the module gets.
inline constexpr std::array<std::uint8_t, 256> kFiltered = [] {
    std::array<std::uint8_t, 256> filtered{};
    for (int code = 0; code < 256; ++code) {
        if (code <= 32 || code == 127) {
            filtered[code] = 0;  // space, control characters and DEL vanish before the cut at 16
        } else if (code >= 'A' && code <= 'Z') {
            filtered[code] = static_cast<std::uint8_t>(code - 'A' + 'a');
        } else if (code == '#' || (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z')) {
            filtered[code] = static_cast<std::uint8_t>(code);
        } else {
            filtered[code] = '#';
        }
    }
    return filtered;
}();

}  // namespace filter_detail

template <typename Out>
std::size_t AppendFilteredText(Out& out, std::string_view text, std::size_t maxLength) {
    std::size_t written = 0;
    for (const char ch : text) {
        if (written == maxLength) break;
        const std::uint8_t filtered = filter_detail::kFiltered[static_cast<unsigned char>(ch)];
        if (filtered == 0) continue;
        out.push_back(filtered);
        ++written;
    }
    return written;
}

}  // namespace velmora
