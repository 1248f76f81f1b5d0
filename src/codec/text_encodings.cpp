#include "codec/text_encodings.h"

#include <cstddef>
#include <cstdint>

#include "base/conversion_failure.h"

namespace velmora {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

void WriteBase64Group(char* out, std::uint32_t group) {
    out[0] = kBase64Alphabet[(group >> 18) & 0x3F];
    out[1] = kBase64Alphabet[(group >> 12) & 0x3F];
    out[2] = kBase64Alphabet[(group >> 6) & 0x3F];
    out[3] = kBase64Alphabet[group & 0x3F];
}

// The 8 characters of one group of up to five bytes, missing bytes as zero bits and "="
// for the characters they alone would fill.
void WriteBase32Group(char* out, const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t group = 0;
    for (std::size_t k = 0; k < 5; ++k) group = (group << 8) | (k < count ? bytes[k] : 0u);
    // Characters needed to cover count * 8 bits: 2, 4, 5, 7 or 8.
    const std::size_t chars = (count * 8 + 4) / 5;
    for (std::size_t c = 0; c < 8; ++c) out[c] = c < chars ? kBase32Alphabet[(group >> (35 - 5 * c)) & 0x1F] : '=';
}

}  // namespace

void Base64Writer::Add(ByteView bytes) {
    std::size_t i = 0;
    // Complete a group begun by the previous part.
    while (pendingCount_ > 0 && pendingCount_ < 3 && i < bytes.size()) {
        if (pendingCount_ == 2) {
            const std::uint32_t group = (std::uint32_t{pending_[0]} << 16) | (std::uint32_t{pending_[1]} << 8) | bytes[i++];
            const std::size_t start = text_.size();
            text_.resize(start + 4);
            WriteBase64Group(text_.data() + start, group);
            pendingCount_ = 0;
            break;
        }
        pending_[pendingCount_++] = bytes[i++];
    }
    const std::size_t whole = (bytes.size() - i) / 3;
    const std::size_t start = text_.size();
    text_.resize(start + 4 * whole);
    char* out = text_.data() + start;
    for (std::size_t g = 0; g < whole; ++g, i += 3, out += 4) {
        WriteBase64Group(out, (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2]);
    }
    while (i < bytes.size()) pending_[pendingCount_++] = bytes[i++];
}

void Base64Writer::Finish() {
    if (pendingCount_ == 0) return;
    std::uint32_t group = std::uint32_t{pending_[0]} << 16;
    if (pendingCount_ == 2) group |= std::uint32_t{pending_[1]} << 8;
    char out[4];
    WriteBase64Group(out, group);
    if (pendingCount_ == 1) out[2] = '=';
    out[3] = '=';
    text_.append(out, 4);
    pendingCount_ = 0;
}

void AppendBase64(std::string& text, ByteView bytes) {
    Base64Writer writer(text);
    writer.Add(bytes);
    writer.Finish();
}

std::string EncodeBase64(ByteView bytes) {
    std::string text;
    text.reserve(Base64Length(bytes.size()));
    AppendBase64(text, bytes);
    return text;
}

void AppendBase32(std::string& text, ByteView bytes) {
    const std::size_t start = text.size();
    text.resize(start + Base32Length(bytes.size()));
    char* out = text.data() + start;
    for (std::size_t i = 0; i < bytes.size(); i += 5, out += 8) {
        WriteBase32Group(out, bytes.data() + i, bytes.size() - i < 5 ? bytes.size() - i : 5);
    }
}

std::string EncodeBase32(ByteView bytes) {
    std::string text;
    AppendBase32(text, bytes);
    return text;
}

void AppendGroupedBase32(std::string& text, ByteView bytes) {
    const std::size_t start = text.size();
    text.resize(start + GroupedBase32Length(bytes.size()));
    char* out = text.data() + start;
    char group[8];
    std::size_t written = 0;  // Base32 characters so far
    for (std::size_t i = 0; i < bytes.size(); i += 5) {
        WriteBase32Group(group, bytes.data() + i, bytes.size() - i < 5 ? bytes.size() - i : 5);
        for (const char character : group) {
            if (written > 0 && written % 5 == 0) *out++ = '-';
            *out++ = character;
            ++written;
        }
    }
}

std::string GroupedBase32(ByteView bytes) {
    std::string text;
    AppendGroupedBase32(text, bytes);
    return text;
}

std::string FilterText(std::string_view text) {
    struct Characters {
        std::string text;
        void push_back(std::uint8_t byte) { text.push_back(static_cast<char>(byte)); }
    } filtered;
    AppendFilteredText(filtered, text);
    return filtered.text;
}

bool IsRecordText(ByteView bytes) noexcept {
    for (const std::uint8_t byte : bytes) {
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

std::string_view BytesAsRecordText(ByteView bytes) {
    if (!IsRecordText(bytes)) throw ConversionFailure("a text of the module holds a control byte");
    return BytesAsTextView(bytes);
}

}  // namespace velmora
