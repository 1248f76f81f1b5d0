#include "codec/text_encodings.h"

#include <cstddef>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/conversion_failure.h"

namespace velmora {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64UrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Two Base64 characters for every 12 bits: a group of three bytes takes two look-ups.
using Base64Pairs = std::array<std::array<char, 2>, 4096>;

constexpr Base64Pairs PairsOf(const char (&alphabet)[65]) {
    Base64Pairs pairs{};
    for (std::size_t bits = 0; bits < 4096; ++bits) pairs[bits] = {alphabet[bits >> 6], alphabet[bits & 0x3F]};
    return pairs;
}

constexpr Base64Pairs kBase64Pairs = PairsOf(kBase64Alphabet);
constexpr Base64Pairs kBase64UrlPairs = PairsOf(kBase64UrlAlphabet);

void WriteBase64Group(char* out, std::uint32_t group, const Base64Pairs& pairs) {
    std::memcpy(out, pairs[group >> 12].data(), 2);
    std::memcpy(out + 2, pairs[group & 0xFFF].data(), 2);
}

const Base64Pairs& PairsFor(Base64Alphabet alphabet) {
    return alphabet == Base64Alphabet::Standard ? kBase64Pairs : kBase64UrlPairs;
}

// Two Base32 characters for every 10 bits.
constexpr std::array<std::array<char, 2>, 1024> kBase32Pairs = [] {
    std::array<std::array<char, 2>, 1024> pairs{};
    for (std::size_t bits = 0; bits < 1024; ++bits) pairs[bits] = {kBase32Alphabet[bits >> 5], kBase32Alphabet[bits & 0x1F]};
    return pairs;
}();

// The 8 characters of one whole group of five bytes.
void WriteBase32Group(char* out, const std::uint8_t* bytes) {
    const std::uint64_t group = (std::uint64_t{bytes[0]} << 32) | (std::uint64_t{bytes[1]} << 24) |
                                (std::uint64_t{bytes[2]} << 16) | (std::uint64_t{bytes[3]} << 8) | bytes[4];
    std::memcpy(out, kBase32Pairs[(group >> 30) & 0x3FF].data(), 2);
    std::memcpy(out + 2, kBase32Pairs[(group >> 20) & 0x3FF].data(), 2);
    std::memcpy(out + 4, kBase32Pairs[(group >> 10) & 0x3FF].data(), 2);
    std::memcpy(out + 6, kBase32Pairs[group & 0x3FF].data(), 2);
}

// The last group of up to five bytes, missing bytes as zero bits and "=" for the
// characters they alone would fill.
void WriteBase32Group(char* out, const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t whole[5] = {};
    std::memcpy(whole, bytes, count);
    WriteBase32Group(out, whole);
    // Characters needed to cover count * 8 bits: 2, 4, 5, 7 or 8.
    for (std::size_t c = (count * 8 + 4) / 5; c < 8; ++c) out[c] = '=';
}

// Base32 of the bytes at out, which has room for Base32Length(bytes.size()) characters.
void WriteBase32(char* out, ByteView bytes) {
    std::size_t i = 0;
    for (; i + 5 <= bytes.size(); i += 5, out += 8) WriteBase32Group(out, bytes.data() + i);
    if (i < bytes.size()) WriteBase32Group(out, bytes.data() + i, bytes.size() - i);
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
            WriteBase64Group(text_.data() + start, group, PairsFor(alphabet_));
            pendingCount_ = 0;
            break;
        }
        pending_[pendingCount_++] = bytes[i++];
    }
    const std::size_t whole = (bytes.size() - i) / 3;
    const std::size_t start = text_.size();
    text_.resize(start + 4 * whole);
    char* out = text_.data() + start;
    const Base64Pairs& pairs = PairsFor(alphabet_);
    for (std::size_t g = 0; g < whole; ++g, i += 3, out += 4) {
        WriteBase64Group(out, (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2], pairs);
    }
    while (i < bytes.size()) pending_[pendingCount_++] = bytes[i++];
}

void Base64Writer::Finish() {
    if (pendingCount_ == 0) return;
    std::uint32_t group = std::uint32_t{pending_[0]} << 16;
    if (pendingCount_ == 2) group |= std::uint32_t{pending_[1]} << 8;
    char out[4];
    WriteBase64Group(out, group, PairsFor(alphabet_));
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
    WriteBase32(text.data() + start, bytes);
}

std::string EncodeBase32(ByteView bytes) {
    std::string text;
    AppendBase32(text, bytes);
    return text;
}

void AppendGroupedBase32(std::string& text, ByteView bytes) {
    if (bytes.empty()) return;
    // The plain text right behind where the grouped one goes, then moved forward in fives.
    const std::size_t start = text.size();
    const std::size_t plainLength = Base32Length(bytes.size());
    text.resize(start + GroupedBase32Length(bytes.size()) + plainLength);
    char* grouped = text.data() + start;
    const char* plain = grouped + GroupedBase32Length(bytes.size());
    WriteBase32(const_cast<char*>(plain), bytes);
    for (std::size_t i = 0; i < plainLength; i += 5) {
        if (i > 0) *grouped++ = '-';
        const std::size_t count = plainLength - i < 5 ? plainLength - i : 5;
        std::memmove(grouped, plain + i, count);
        grouped += count;
    }
    text.resize(start + GroupedBase32Length(bytes.size()));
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
