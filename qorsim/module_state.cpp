#include "module_state.h"

#include <charconv>
#include <sstream>
#include <vector>

#include "packed.h"

namespace qorsim {
namespace {

constexpr const char* kStateHeader = "qorsim-state 1";

void AddToTotal(std::int64_t& total, bool& overflow, std::int64_t amount) {
    total += amount;
    if (total >= kTotalLimit || total <= -kTotalLimit) {
        total %= kTotalLimit;
        overflow = true;
    }
}

std::string HexText(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<Bytes> HexBytes(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

template <typename Number>
bool ReadNumber(const std::string& text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool ReadFlag(const std::string& text, bool& flag) {
    if (text != "0" && text != "1") return false;
    flag = text == "1";
    return true;
}

bool IsDigitText(const std::string& text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

}  // namespace

std::string IdentityText(const ModuleState& state) {
    return "QORSIM-" + HexText(ByteView(state.serial).first(std::min<std::size_t>(4, state.serial.size())));
}

std::uint32_t SignatureCount(const ModuleState& state) {
    return state.transactionCounter + state.reportCounter;
}

ModuleState NewModuleState(const Bytes& serial) {
    ModuleState state;
    state.serial = serial;
    return state;
}

void BookTransaction(ModuleState& state, const TransactionRequest& request) {
    state.transactionCounter += 1;
    bool marked = false;
    for (const RateGroupRequest& group : request.rateGroups) {
        RateTotals& totals = state.rates[static_cast<std::size_t>(group.slot - 1)];
        if (totals.used && totals.rate != group.rate) totals.rateChanged = true;
        totals.used = true;
        totals.rate = group.rate;
        AddToTotal(totals.total, totals.overflow, group.total);
        AddToTotal(totals.negativeTotal, totals.overflow, group.negativeTotal);
        if (group.markedTotal) {
            FixedTotals& markedTotals = state.fixedGroups[kFixedMarked];
            AddToTotal(markedTotals.amount, markedTotals.overflow, *group.markedTotal);
            marked = true;
        }
    }
    if (marked) state.fixedGroups[kFixedMarked].count += 1;
    if (request.extraTotal7) {
        FixedTotals& totals = state.fixedGroups[kFixedE7];
        AddToTotal(totals.amount, totals.overflow, *request.extraTotal7);
        totals.count += 1;
    }
    if (request.extraTotal8 || request.flagD7) {
        FixedTotals& totals = state.fixedGroups[kFixedE8];
        AddToTotal(totals.amount, totals.overflow, request.extraTotal8.value_or(0));
        totals.count += 1;
    }
    state.bookedMonths.insert(PackedDigitsText(request.date).substr(0, 6));
}

void StartActivationPeriod(ModuleState& state, const ReportRequest& request) {
    state.rates = {};
    state.fixedGroups = {};
    state.activated = true;
    state.activationDate = request.date;
    state.activationTime = request.time;
    state.activationCode = request.activationCode;
}

std::string SerializeState(const ModuleState& state) {
    std::ostringstream out;
    out << kStateHeader << '\n';
    out << "serial " << HexText(state.serial) << '\n';
    out << "transactions " << state.transactionCounter << '\n';
    out << "reports " << state.reportCounter << '\n';
    if (state.activated) {
        out << "activation " << PackedDigitsText(state.activationDate) << ' '
            << PackedDigitsText(state.activationTime) << ' ' << HexText(AsBytes(state.activationCode))
            << '\n';
    }
    for (std::size_t i = 0; i < state.rates.size(); ++i) {
        const RateTotals& totals = state.rates[i];
        if (!totals.used) continue;
        out << "rate " << i + 1 << ' ' << totals.total << ' ' << totals.negativeTotal << ' '
            << HexText(totals.rate) << ' ' << totals.overflow << ' ' << totals.rateChanged << '\n';
    }
    for (std::size_t i = 0; i < state.fixedGroups.size(); ++i) {
        const FixedTotals& totals = state.fixedGroups[i];
        if (totals.count == 0) continue;
        out << "fixed " << i + 7 << ' ' << totals.amount << ' ' << totals.count << ' '
            << totals.overflow << '\n';
    }
    out << "booked";
    for (const std::string& month : state.bookedMonths) out << ' ' << month;
    out << "\nend\n";
    return out.str();
}

std::optional<ModuleState> ParseState(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kStateHeader) return std::nullopt;
    ModuleState state;
    bool haveSerial = false;
    bool haveEnd = false;
    while (std::getline(in, line)) {
        if (haveEnd) return std::nullopt;
        const std::vector<std::string> words = Words(line);
        if (words.empty()) return std::nullopt;
        const std::string& key = words[0];
        if (key == "serial" && words.size() == 2) {
            auto serial = HexBytes(words[1]);
            if (!serial || serial->size() != 8) return std::nullopt;
            state.serial = *serial;
            haveSerial = true;
        } else if (key == "transactions" && words.size() == 2) {
            if (!ReadNumber(words[1], state.transactionCounter)) return std::nullopt;
        } else if (key == "reports" && words.size() == 2) {
            if (!ReadNumber(words[1], state.reportCounter)) return std::nullopt;
        } else if (key == "activation" && words.size() == 4) {
            if (!IsDigitText(words[1], 8) || !IsDigitText(words[2], 4)) return std::nullopt;
            state.activationDate = PackDigitText(words[1]);
            state.activationTime = PackDigitText(words[2]);
            auto code = HexBytes(words[3]);
            if (!IsPackedDate(state.activationDate) || !IsPackedTime(state.activationTime) || !code) {
                return std::nullopt;
            }
            state.activationCode.assign(code->begin(), code->end());
            state.activated = true;
        } else if (key == "rate" && words.size() == 7) {
            std::size_t slot = 0;
            if (!ReadNumber(words[1], slot) || slot < 1 || slot > state.rates.size()) return std::nullopt;
            RateTotals& totals = state.rates[slot - 1];
            auto rate = HexBytes(words[4]);
            if (!ReadNumber(words[2], totals.total) || !ReadNumber(words[3], totals.negativeTotal) ||
                !rate || !ReadFlag(words[5], totals.overflow) || !ReadFlag(words[6], totals.rateChanged)) {
                return std::nullopt;
            }
            totals.rate = *rate;
            totals.used = true;
        } else if (key == "fixed" && words.size() == 5) {
            std::size_t group = 0;
            if (!ReadNumber(words[1], group) || group < 7 || group > 9) return std::nullopt;
            FixedTotals& totals = state.fixedGroups[group - 7];
            if (!ReadNumber(words[2], totals.amount) || !ReadNumber(words[3], totals.count) ||
                !ReadFlag(words[4], totals.overflow)) {
                return std::nullopt;
            }
        } else if (key == "booked") {
            for (std::size_t i = 1; i < words.size(); ++i) {
                if (!IsDigitText(words[i], 6) || !IsPackedDate(PackDigitText(words[i] + "01"))) return std::nullopt;
                state.bookedMonths.insert(words[i]);
            }
        } else if (key == "end" && words.size() == 1) {
            haveEnd = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveSerial || !haveEnd) return std::nullopt;
    return state;
}

}  // namespace qorsim
