#include "signed_sale.h"

#include <stdexcept>

namespace velmora_cli {
namespace {

std::string HexByte(unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {kHex[byte >> 4], kHex[byte & 0x0F]};
}

// The decimal digits of packed bytes, nibble by nibble; none when a nibble is not a digit.
std::optional<long long> PackedDigits(const Bytes& packed, size_t nibbles) {
    long long value = 0;
    for (size_t i = 0; i < nibbles; ++i) {
        const unsigned nibble = (packed[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0Fu;
        if (nibble > 9 || value > 99999999999999999LL) return std::nullopt;
        value = value * 10 + nibble;
    }
    return value;
}

long long RequiredAmount(const std::optional<Bytes>& packed, int slot, const char* element) {
    const std::optional<long long> amount = packed ? UnpackAmount(*packed) : std::nullopt;
    if (!amount) {
        throw std::runtime_error("the group of slot " + std::to_string(slot) + " has no packed amount " + element);
    }
    return *amount;
}

}  // namespace

std::vector<Element> ReadElements(const Bytes& bytes, std::string_view what) {
    std::vector<Element> elements;
    size_t position = 0;
    while (position < bytes.size()) {
        if (bytes.size() - position < 2 || bytes.size() - position - 2 < bytes[position + 1]) {
            throw std::runtime_error(std::string(what) + "'s element at byte " + std::to_string(position) +
                                     " runs past its end");
        }
        const size_t length = bytes[position + 1];
        const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(position + 2);
        elements.push_back({bytes[position], Bytes(start, start + static_cast<std::ptrdiff_t>(length))});
        position += 2 + length;
    }
    return elements;
}

std::optional<long long> UnpackAmount(const Bytes& packed) {
    if (packed.empty() || packed.size() > 9) return std::nullopt;
    const unsigned sign = packed.back() & 0x0Fu;
    if (sign != 0x0C && sign != 0x0D) return std::nullopt;
    const std::optional<long long> digits = PackedDigits(packed, 2 * packed.size() - 1);
    if (!digits) return std::nullopt;
    return sign == 0x0D ? -*digits : *digits;
}

std::optional<int> UnpackRate(const Bytes& packed) {
    if (packed.empty() || packed.size() > 2) return std::nullopt;
    const std::optional<long long> digits = PackedDigits(packed, 2 * packed.size());
    if (!digits) return std::nullopt;
    return static_cast<int>(*digits);
}

std::optional<Bytes> ElementValue(const std::vector<Element>& elements, unsigned char tag) {
    for (const Element& element : elements) {
        if (element.tag == tag) return element.value;
    }
    return std::nullopt;
}

std::vector<SignedSlotTotal> SignedSlotTotals(const Bytes& request) {
    std::vector<SignedSlotTotal> totals;
    for (const Element& group : ReadElements(request, "the request")) {
        if (group.tag < 0xE1 || group.tag > 0xE8) continue;
        SignedSlotTotal total;
        total.slot = group.tag - 0xE0;
        const std::vector<Element> parts = ReadElements(group.value, "the group " + HexByte(group.tag));
        total.total = RequiredAmount(ElementValue(parts, 0xD8), total.slot, "D8");
        if (total.slot <= 6) {
            total.vat = RequiredAmount(ElementValue(parts, 0xDA), total.slot, "DA");
            const std::optional<Bytes> rate = ElementValue(parts, 0xDB);
            total.rateHundredths = rate ? UnpackRate(*rate) : std::nullopt;
            if (!total.rateHundredths) {
                throw std::runtime_error("the group of slot " + std::to_string(total.slot) + " has no packed rate DB");
            }
        }
        totals.push_back(total);
    }
    return totals;
}

}  // namespace velmora_cli
