// QOR_ADD_ITEM per call against a baseline that does what the call must do with the same
// thirteen texts: the quantity read and written back, the item text through the text filter,
// the amounts read, packed and booked to their rate slots, and the item's fields appended to
// the list. Lists of 100 items (a long receipt) and of 10,000 (a call that grew with the list
// would show as a higher ratio there).
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench_host.h"
#include "paired_timing.h"
#include "plain_codecs.h"

namespace velmora_bench {
namespace {

constexpr std::size_t kLongestList = 10'000;

// The rates of BenchHost (QOR_SET_USS 2000, 1000, 1300, 0, 0, 0, gross amounts).
constexpr std::array<double, 8> kRates = {0.2, 0.1, 0.13, 0, 0, 0, 0, 0};

// The text filter: letters to lower case, spaces and control characters dropped, at most
// `limit` characters kept, and each of them that is no digit, letter or "#" becomes "#".
// 0 for a dropped character, else what it becomes.
constexpr std::array<char, 256> kFilteredCharacters = [] {
    std::array<char, 256> filtered{};
    for (int c = 33; c < 256; ++c) filtered[static_cast<std::size_t>(c)] = '#';
    filtered[127] = 0;
    for (int c = '0'; c <= '9'; ++c) filtered[static_cast<std::size_t>(c)] = static_cast<char>(c);
    for (int c = 'a'; c <= 'z'; ++c) {
        filtered[static_cast<std::size_t>(c)] = static_cast<char>(c);
        filtered[static_cast<std::size_t>(c - 'a' + 'A')] = static_cast<char>(c);
    }
    return filtered;
}();

bool IsFlagOn(const char* text) { return (text[0] == 'Y' || text[0] == 'y') && text[1] == '\0'; }

class ItemListBaseline {
public:
    ItemListBaseline() { Reset(); }

    void Reset() {
        list_.clear();
        for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i] = Slot{.grossTaxShare = 1.0 - 1.0 / (1.0 + kRates[i])};
    }

    const Bytes& List() const { return list_; }

    // The same arguments as QOR_ADD_ITEM; false where the call would fail.
    bool Add(const char* quantity, const char* shortText, const char* text, const char* flagAA, const char* flagAB,
             const std::array<const char*, 8>& amounts) {
        std::uint8_t item[128];
        std::uint8_t* out = item;
        const std::size_t quantityLength = WriteQuantity(quantity, out + 2);
        if (quantityLength == 0) return false;
        out = Field(out, 0xA0, quantityLength);
        if (shortText[0] != '\0') out = Field(out, 0xA1, WriteFiltered(shortText, 8, out + 2));
        out = Field(out, 0xA2, WriteFiltered(text, 16, out + 2));
        if (IsFlagOn(flagAA)) out = Field(out, 0xAA, 0);
        if (IsFlagOn(flagAB)) out = Field(out, 0xAB, 0);
        // The canned module is of the second generation, which marks such items.
        const bool marked = amounts[6][0] != '\0';
        if (marked) out = Field(out, 0xAC, 0);
        for (std::size_t slot = 0; slot < amounts.size(); ++slot) {
            if (amounts[slot][0] == '\0') continue;
            std::int32_t value = 0;
            std::string_view amount;
            if (!ReadAmount(amounts[slot], value, amount)) return false;
            if (value == 0) continue;
            if (slot < 6) out = Field(out, static_cast<std::uint8_t>(0xB1 + slot), WritePackedAmount(amount, out + 2));
            Book(slots_[slot], value, marked);
        }
        list_.insert(list_.end(), item, out);
        benchmark::DoNotOptimize(slots_.data());
        return true;
    }

private:
    struct Slot {
        double total = 0;
        double negativeTotal = 0;
        double tax = 0;
        double markedTotal = 0;
        double grossTaxShare = 0;
    };

    // The tag and the length before a value already written after them.
    static std::uint8_t* Field(std::uint8_t* out, std::uint8_t tag, std::size_t length) {
        out[0] = tag;
        out[1] = static_cast<std::uint8_t>(length);
        return out + 2 + length;
    }

    // Plain quantities only, as the benchmark's items have them: an optional "-", at most nine
    // whole digits and six decimals with ".". Written back as the library writes them:
    // no leading zeros, no trailing zeros after the ".", "1" for an empty text. 0 (nothing
    // written) for any other text.
    static std::size_t WriteQuantity(const char* text, std::uint8_t* out) {
        if (text[0] == '\0') {
            out[0] = '1';
            return 1;
        }
        const char* c = text;
        const bool negative = *c == '-';
        if (negative) ++c;
        std::uint64_t whole = 0;
        int wholeDigits = 0;
        for (; *c >= '0' && *c <= '9'; ++c, ++wholeDigits) whole = whole * 10 + static_cast<unsigned>(*c - '0');
        std::uint32_t millionths = 0;
        int decimals = 0;
        if (*c == '.') {
            for (++c; *c >= '0' && *c <= '9'; ++c, ++decimals) millionths = millionths * 10 + static_cast<unsigned>(*c - '0');
        }
        if (*c != '\0' || wholeDigits + decimals == 0 || wholeDigits > 9 || decimals > 6) return 0;
        for (int i = decimals; i < 6; ++i) millionths *= 10;
        if (whole == 0 && millionths == 0) {
            out[0] = '0';
            return 1;
        }
        if (whole == 0 && millionths < 10) return 0;  // written with an exponent
        std::uint8_t* end = out;
        if (negative) *end++ = '-';
        end = reinterpret_cast<std::uint8_t*>(std::to_chars(reinterpret_cast<char*>(end), reinterpret_cast<char*>(end) + 10, whole).ptr);
        if (millionths != 0) {
            *end++ = '.';
            int digits = 6;
            while (millionths % 10 == 0) {
                millionths /= 10;
                --digits;
            }
            for (int i = digits - 1; i >= 0; --i, millionths /= 10) end[i] = static_cast<std::uint8_t>('0' + millionths % 10);
            end += digits;
        }
        return static_cast<std::size_t>(end - out);
    }

    // An optional "-" and decimal digits, within 32 bits; the text read comes back in `read`.
    static bool ReadAmount(const char* text, std::int32_t& value, std::string_view& read) {
        const char* c = text;
        const bool negative = *c == '-';
        if (negative) ++c;
        const char* digits = c;
        std::int64_t magnitude = 0;
        for (; *c >= '0' && *c <= '9'; ++c) {
            magnitude = magnitude * 10 + (*c - '0');
            if (magnitude > std::int64_t{1} << 31) return false;
        }
        if (*c != '\0' || c == digits) return false;
        if (!negative && magnitude == std::int64_t{1} << 31) return false;
        value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
        read = std::string_view(text, static_cast<std::size_t>(c - text));
        return true;
    }

    static std::size_t WriteFiltered(const char* text, std::size_t limit, std::uint8_t* out) {
        std::size_t length = 0;
        for (const char* c = text; *c != '\0' && length < limit; ++c) {
            const char filtered = kFilteredCharacters[static_cast<unsigned char>(*c)];
            if (filtered != 0) out[length++] = static_cast<std::uint8_t>(filtered);
        }
        return length;
    }

    // Signed packed decimal: the digits without leading zeros, made odd in number with a
    // leading 0, two to a byte, the sign C or D in the last low nibble.
    static std::size_t WritePackedAmount(std::string_view amount, std::uint8_t* out) {
        const bool negative = amount.front() == '-';
        if (negative) amount.remove_prefix(1);
        while (amount.size() > 1 && amount.front() == '0') amount.remove_prefix(1);
        std::size_t length = 0;
        std::size_t i = 0;
        if (amount.size() % 2 == 0) {
            out[length++] = static_cast<std::uint8_t>(amount[0] - '0');
            i = 1;
        }
        for (; i + 1 < amount.size(); i += 2) {
            out[length++] = static_cast<std::uint8_t>((amount[i] - '0') << 4 | (amount[i + 1] - '0'));
        }
        out[length++] = static_cast<std::uint8_t>((amount[i] - '0') << 4 | (negative ? 0x0D : 0x0C));
        return length;
    }

    void Book(Slot& slot, std::int32_t value, bool marked) {
        const double amount = value;
        slot.tax += amount * slot.grossTaxShare;
        slot.total += amount;
        if (amount <= 0) slot.negativeTotal -= amount;
        if (marked) slot.markedTotal += amount;
    }

    Bytes list_;
    std::array<Slot, 8> slots_{};
};

bool AddToBaseline(ItemListBaseline& baseline, const SaleItem& item) {
    return baseline.Add(item.quantity.c_str(), "", item.text.c_str(), "", "",
                        {item.amount1.c_str(), item.amount2.c_str(), "", "", "", "", "", ""});
}

// The baseline's list must be the library's, byte for byte: the item list of a sale.
bool SameItemList(const velmora_host::VelmoraExports& api, char* output, const std::vector<SaleItem>& items,
                  std::string& error) {
    ItemListBaseline baseline;
    for (const SaleItem& item : items) {
        if (AddItem(api, item) != RC_OK || !AddToBaseline(baseline, item)) {
            error = "an item failed";
            return false;
        }
    }
    Bytes libraryList;
    if (api.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", output) != RC_OK ||
        !DecodeBase64(RecordValue(output, "ITL"), libraryList)) {
        error = "the sale of the items failed";
        return false;
    }
    if (libraryList != baseline.List()) {
        error = "the baseline's item list differs from the library's";
        return false;
    }
    return true;
}

void AddItemPerCall(benchmark::State& state) {
    BenchHost& host = BenchHost::Get();
    if (!host.Ready()) return state.SkipWithError(host.Error().c_str());
    const velmora_host::VelmoraExports& api = host.Api();
    const std::size_t listSize = static_cast<std::size_t>(state.range(0));
    const std::vector<SaleItem> items = Items(listSize);
    std::string error;
    if (!SameItemList(api, host.Output(), Items(20), error)) return state.SkipWithError(error.c_str());

    auto library = [&api, &items] {
        for (const SaleItem& item : items) {
            if (AddItem(api, item) != RC_OK) return false;
        }
        return api.QOR_RESET_ITEMS() == RC_OK;
    };
    ItemListBaseline baseline;
    auto plain = [&baseline, &items] {
        for (const SaleItem& item : items) {
            if (!AddToBaseline(baseline, item)) return false;
        }
        baseline.Reset();
        return true;
    };
    state.SetLabel("plain <= 2");
    const auto calls = static_cast<std::int64_t>(items.size());
    RunPaired(state, MakeSide("library", library, calls), MakeSide("plain", plain, calls));
}

BENCHMARK(AddItemPerCall)->ArgName("list_items")->Arg(100)->Arg(kLongestList)->UseManualTime()
    ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Minimum);

}  // namespace
}  // namespace velmora_bench
