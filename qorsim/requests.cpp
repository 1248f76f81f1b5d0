#include "requests.h"

#include "packed.h"

namespace qorsim {
namespace {

class ElementReader {
public:
    explicit ElementReader(ByteView bytes) : bytes_(bytes) {}

    bool AtEnd() const { return pos_ == bytes_.size(); }
    bool AtTag(std::uint8_t tag) const { return pos_ < bytes_.size() && bytes_[pos_] == tag; }
    std::optional<std::uint8_t> NextTag() const {
        if (AtEnd()) return std::nullopt;
        return bytes_[pos_];
    }

    // The element with this tag, whose length must lie within the bytes left.
    std::optional<ByteView> Take(std::uint8_t tag) {
        if (!AtTag(tag) || bytes_.size() - pos_ < 2) return std::nullopt;
        const std::size_t length = bytes_[pos_ + 1];
        if (bytes_.size() - pos_ - 2 < length) return std::nullopt;
        ByteView value = bytes_.subspan(pos_ + 2, length);
        pos_ += 2 + length;
        return value;
    }

    std::optional<ByteView> Take(std::uint8_t tag, std::size_t length) {
        auto value = Take(tag);
        if (!value || value->size() != length) return std::nullopt;
        return value;
    }

    std::optional<std::int64_t> TakeAmount(std::uint8_t tag) {
        auto value = Take(tag);
        if (!value) return std::nullopt;
        return ReadPackedAmount(*value);
    }

private:
    ByteView bytes_;
    std::size_t pos_ = 0;
};

bool IsFilteredText(ByteView text) {
    if (text.empty() || text.size() > 16) return false;
    for (std::uint8_t c : text) {
        const bool allowed = c == '#' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        if (!allowed) return false;
    }
    return true;
}

// One or two packed bytes; a leading 00 byte is never sent (rates below 1 % take one byte).
bool IsPackedRate(ByteView rate) {
    if (rate.empty() || rate.size() > 2 || !IsPackedDigits(rate)) return false;
    return rate.size() == 1 || rate[0] != 0;
}

std::optional<RateGroupRequest> ParseRateGroup(int slot, ByteView content, int generation) {
    ElementReader reader(content);
    RateGroupRequest group;
    group.slot = slot;
    auto total = reader.TakeAmount(0xD8);
    if (!total) return std::nullopt;
    group.total = *total;
    if (reader.AtTag(0xD9)) {
        auto negative = reader.TakeAmount(0xD9);
        // The sum of the negative amounts' magnitudes: present only when above zero.
        if (!negative || *negative <= 0) return std::nullopt;
        group.negativeTotal = *negative;
    }
    if (group.total == 0 && group.negativeTotal == 0) return std::nullopt;
    auto tax = reader.TakeAmount(0xDA);
    if (!tax) return std::nullopt;
    group.tax = *tax;
    auto rate = reader.Take(0xDB);
    if (!rate || !IsPackedRate(*rate)) return std::nullopt;
    group.rate.assign(rate->begin(), rate->end());
    if (reader.AtTag(0xD6)) {
        if (generation < 2) return std::nullopt;
        auto marked = reader.TakeAmount(0xD6);
        if (!marked) return std::nullopt;
        group.markedTotal = *marked;
    }
    if (!reader.AtEnd()) return std::nullopt;
    return group;
}

std::optional<std::int64_t> ParseExtraGroup(ByteView content) {
    ElementReader reader(content);
    auto total = reader.TakeAmount(0xD8);
    if (!total || *total == 0 || !reader.AtEnd()) return std::nullopt;
    return total;
}

bool TakeFlag(ElementReader& reader, std::uint8_t tag, bool& flag) {
    if (!reader.AtTag(tag)) return true;
    flag = reader.Take(tag, 0).has_value();
    return flag;
}

// CD 04 (a real date, packed) and CE 02 (a real time): every request starts with them.
bool TakeDateAndTime(ElementReader& reader, Bytes& date, Bytes& time) {
    auto packedDate = reader.Take(0xCD, 4);
    if (!packedDate || !IsPackedDate(*packedDate)) return false;
    auto packedTime = reader.Take(0xCE, 2);
    if (!packedTime || !IsPackedTime(*packedTime)) return false;
    date.assign(packedDate->begin(), packedDate->end());
    time.assign(packedTime->begin(), packedTime->end());
    return true;
}

}  // namespace

std::optional<TransactionRequest> ParseTransactionRequest(ByteView record, int generation) {
    ElementReader reader(record);
    TransactionRequest request;
    if (!TakeDateAndTime(reader, request.date, request.time)) return std::nullopt;
    auto text = reader.Take(0xC6);
    if (!text || !IsFilteredText(*text)) return std::nullopt;
    request.text.assign(text->begin(), text->end());
    auto digest = reader.Take(0xC7, 20);
    if (!digest) return std::nullopt;
    request.itemDigest.assign(digest->begin(), digest->end());
    auto currency = reader.Take(0xC8, 2);
    if (!currency || (*currency)[0] != 0x03 || (*currency)[1] != 0xD2) return std::nullopt;
    if (!TakeFlag(reader, 0xC9, request.flagC9) || !TakeFlag(reader, 0xCA, request.flagCA)) {
        return std::nullopt;
    }
    if (reader.AtTag(0xD7) && generation < 2) return std::nullopt;
    if (!TakeFlag(reader, 0xD7, request.flagD7)) return std::nullopt;

    int lastSlot = 0;
    for (auto tag = reader.NextTag(); tag && *tag > 0xE0 && *tag < 0xE7; tag = reader.NextTag()) {
        const int slot = *tag - 0xE0;
        if (slot <= lastSlot) return std::nullopt;
        auto content = reader.Take(*tag);
        if (!content) return std::nullopt;
        auto group = ParseRateGroup(slot, *content, generation);
        if (!group) return std::nullopt;
        request.rateGroups.push_back(std::move(*group));
        lastSlot = slot;
    }
    for (std::uint8_t tag : {std::uint8_t{0xE7}, std::uint8_t{0xE8}}) {
        if (!reader.AtTag(tag)) continue;
        if (generation != 1) return std::nullopt;
        auto content = reader.Take(tag);
        if (!content) return std::nullopt;
        auto total = ParseExtraGroup(*content);
        if (!total) return std::nullopt;
        (tag == 0xE7 ? request.extraTotal7 : request.extraTotal8) = *total;
    }
    if (!reader.AtEnd()) return std::nullopt;
    return request;
}

std::optional<ReportRequest> ParseReportRequest(ReportKind kind, ByteView data) {
    ElementReader reader(data);
    ReportRequest request;
    request.kind = kind;
    if (!TakeDateAndTime(reader, request.date, request.time)) return std::nullopt;
    if (kind == ReportKind::kSpan) {
        auto start = reader.Take(0xD0, 3);
        if (!start) return std::nullopt;
        auto end = reader.Take(0xD1, 3);
        if (!end) return std::nullopt;
        request.spanStart.assign(start->begin(), start->end());
        request.spanEnd.assign(end->begin(), end->end());
    }
    if (kind == ReportKind::kActivation) {
        auto code = reader.Take(0xC3, 6);
        if (!code) return std::nullopt;
        // Checked, not kept: the module records that and when it was activated.
        for (std::uint8_t c : *code) {
            if (c < 0x20 || c > 0x7E) return std::nullopt;
        }
    }
    if (!reader.AtEnd()) return std::nullopt;
    return request;
}

}  // namespace qorsim
