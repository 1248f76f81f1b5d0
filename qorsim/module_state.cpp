/*
 * Keeps the emulated module's counters, activation period, rate totals, fixed-group totals and
 * booked months, and turns them into a line-based text file and back. Writing produces canonical
 * lines followed by a SHA-256 checksum line over them. Reading accepts two forms. The current form
 * must match its checksum and must re-serialize to exactly the same text. The earlier form has no
 * checksum, may omit empty lines and ends with "end". BookTransaction and StartActivationPeriod
 * change the state between a parse and the next serialization.
 */
#include "module_state.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>
#include <vector>

#include "crypto.h"
#include "packed.h"

namespace qorsim {
namespace {

// First line of the current form; its last line is the checksum line.
constexpr std::string_view kStateHeader = "qorsim-state 2";
// The form before the checksum line: lines of unused rates, fixed groups and of a module not
// activated yet were left out, and the activation line ended with the activation code.
constexpr std::string_view kEarlierStateHeader = "qorsim-state 1";
// Followed by 64 uppercase hex digits of the SHA-256 of every byte before the checksum line.
constexpr std::string_view kChecksumKey = "sha256 ";

// Wraps into the open range (-kTotalLimit, kTotalLimit) and leaves overflow set for good. With
// limit L, a total of L-1 plus 5 becomes L+4 and wraps to 4. Because % keeps the dividend's sign,
// -(L+4) wraps to -4.
void AddToTotal(std::int64_t& total, bool& overflow, std::int64_t amount) {
    total += amount;
    if (total >= kTotalLimit || total <= -kTotalLimit) {
        total %= kTotalLimit;
        overflow = true;
    }
}

// Two uppercase digits per byte, high nibble first, so 0x0A becomes "0A". The case matters because
// the current form's text is compared byte for byte.
std::string HexText(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

// Odd lengths fail, and each pair must be exactly two hex digits. Empty text gives an empty
// result, not nullopt.
std::optional<Bytes> HexBytes(std::string_view text) {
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

// Decimal digits whatever the locale of the host.
template <typename Number>
std::string Decimal(Number value) {
    // 24 characters hold any 64-bit integer (up to 20 digits plus a sign). Should to_chars fail,
    // the result is empty.
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, error == std::errc() ? end : text);
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& value) {
    // The whole text must be the number. Signs the type cannot take, out-of-range values and
    // trailing characters fail, and empty text is rejected explicitly.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool ReadTotal(std::string_view text, std::int64_t& total) {
    // Matches the range that AddToTotal keeps totals in.
    return ReadNumber(text, total) && total > -kTotalLimit && total < kTotalLimit;
}

bool ReadFlag(std::string_view text, bool& flag) {
    if (text != "0" && text != "1") return false;
    flag = text == "1";
    return true;
}

bool IsDigitText(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Splits on single spaces and drops empty words, so "a  b" and " a b " both give "a", "b". This
// laxity is undone for the current form by the re-serialization check.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        if (space != 0) words.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    return words;
}

// The lines of a text that ends with a line feed; nothing when it does not.
std::optional<std::vector<std::string_view>> Lines(std::string_view text) {
    // A final line feed ends the last line without adding an empty one: "a\nb\n" gives "a", "b".
    // Because the text ends with '\n', find never returns npos inside the loop.
    if (text.empty() || text.back() != '\n') return std::nullopt;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The canonical form: header, serial, counters, activation, then every rate slot numbered from 1,
// unused ones included, the three fixed groups numbered 7 to 9, and the booked months.
// ParseCurrentForm rebuilds this exact text to validate a file.
std::string StateLines(const ModuleState& state) {
    std::string text;
    const auto line = [&text](const std::string& content) { text += content + '\n'; };
    line(std::string(kStateHeader));
    line("serial " + HexText(state.serial));
    line("transactions " + Decimal(state.transactionCounter));
    line("reports " + Decimal(state.reportCounter));
    line(state.activated ? "activation " + PackedDigitsText(state.activationDate) + ' ' +
                               PackedDigitsText(state.activationTime)
                         : std::string("activation none"));
    for (std::size_t i = 0; i < state.rates.size(); ++i) {
        const RateTotals& totals = state.rates[i];
        std::string rate = "rate " + Decimal(i + 1);
        if (totals.used) {
            rate += ' ' + Decimal(totals.total) + ' ' + Decimal(totals.negativeTotal) + ' ' + HexText(totals.rate) +
                    ' ' + Decimal(int{totals.overflow}) + ' ' + Decimal(int{totals.rateChanged});
        } else {
            rate += " unused";
        }
        line(rate);
    }
    for (std::size_t i = 0; i < state.fixedGroups.size(); ++i) {
        const FixedTotals& totals = state.fixedGroups[i];
        // Index 0 is written as group 7, matching the range 7 to 9 that ReadStateLine accepts.
        line("fixed " + Decimal(i + 7) + ' ' + Decimal(totals.amount) + ' ' + Decimal(totals.count) + ' ' +
             Decimal(int{totals.overflow}));
    }
    std::string booked = "booked";
    for (const std::string& month : state.bookedMonths) booked += ' ' + month;
    line(booked);
    return text;
}

// Hashes exactly the content passed in, including its final line feed, so writer and reader must
// pass the same bytes.
std::optional<std::string> ChecksumLine(std::string_view content) {
    auto digest = Sha256(AsBytes(content));
    if (!digest) return std::nullopt;
    return std::string(kChecksumKey) + HexText(*digest);
}

// Reads one line (its words) into the state; false when it is malformed. key names the line
// ("transactions", "rate 3") so that no line is read twice.
bool ReadStateLine(const std::vector<std::string_view>& words, bool earlierForm, ModuleState& state,
                   std::string& key) {
    if (words.empty()) return false;
    // For rate and fixed lines the key gains the slot number, so "rate 1" and "rate 2" may both
    // appear but neither may appear twice.
    key = std::string(words[0]);
    if (key == "serial" && words.size() == 2) {
        auto serial = HexBytes(words[1]);
        // The serial must be 8 bytes, 16 hex digits.
        if (!serial || serial->size() != 8) return false;
        state.serial = *serial;
        return true;
    }
    if (key == "transactions" && words.size() == 2) return ReadNumber(words[1], state.transactionCounter);
    if (key == "reports" && words.size() == 2) return ReadNumber(words[1], state.reportCounter);
    if (key == "activation") {
        // In the current form this leaves activated false.
        if (!earlierForm && words.size() == 2 && words[1] == "none") return true;
        // The earlier form also held the activation code, which the module does not keep.
        if (words.size() != (earlierForm ? 4u : 3u)) return false;
        if (!IsDigitText(words[1], 8) || !IsDigitText(words[2], 4)) return false;
        // The earlier form's fourth word must be hex but is discarded.
        if (earlierForm && !HexBytes(words[3])) return false;
        state.activationDate = PackDigitText(std::string(words[1]));
        state.activationTime = PackDigitText(std::string(words[2]));
        state.activated = true;
        // A date or time that is not valid makes the whole parse fail, so the state set above is
        // never returned.
        return IsPackedDate(state.activationDate) && IsPackedTime(state.activationTime);
    }
    if (key == "rate" && words.size() >= 2) {
        std::size_t slot = 0;
        if (!ReadNumber(words[1], slot) || slot < 1 || slot > state.rates.size()) return false;
        key += " " + std::string(words[1]);
        // Only the current form writes unused slots; the earlier form omitted them.
        if (!earlierForm && words.size() == 3 && words[2] == "unused") return true;
        // Seven words: "rate", slot, total, negative total, rate as hex, overflow flag,
        // rate-changed flag.
        if (words.size() != 7) return false;
        RateTotals& totals = state.rates[slot - 1];
        auto rate = HexBytes(words[4]);
        // The negative total may not be below zero, and the rate must be one or two bytes of
        // packed digits.
        if (!ReadTotal(words[2], totals.total) || !ReadTotal(words[3], totals.negativeTotal) ||
            totals.negativeTotal < 0 || !rate || rate->empty() || rate->size() > 2 || !IsPackedDigits(*rate) ||
            !ReadFlag(words[5], totals.overflow) || !ReadFlag(words[6], totals.rateChanged)) {
            return false;
        }
        totals.rate = *rate;
        totals.used = true;
        return true;
    }
    if (key == "fixed" && words.size() == 5) {
        std::size_t group = 0;
        if (!ReadNumber(words[1], group) || group < 7 || group > 9) return false;
        key += " " + std::string(words[1]);
        // Group 7 to 9 maps to index 0 to 2.
        FixedTotals& totals = state.fixedGroups[group - 7];
        return ReadTotal(words[2], totals.amount) && ReadNumber(words[3], totals.count) &&
               ReadFlag(words[4], totals.overflow);
    }
    if (key == "booked") {
        for (std::size_t i = 1; i < words.size(); ++i) {
            // Each month is six digits; appending "01" as the day must give a valid packed date.
            if (!IsDigitText(words[i], 6) || !IsPackedDate(PackDigitText(std::string(words[i]) + "01"))) {
                return false;
            }
            state.bookedMonths.insert(std::string(words[i]));
        }
        return true;
    }
    // "end" is valid only in the earlier form; any other unknown or badly sized line fails.
    return earlierForm && key == "end" && words.size() == 1;
}

// The lines between the header and the checksum (or "end"), each at most once; nullopt with
// the reason when one is malformed, unknown or there twice.
std::optional<ModuleState> ReadStateLines(const std::vector<std::string_view>& lines, bool earlierForm,
                                          std::set<std::string>& keys, std::string& problem) {
    ModuleState state;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string key;
        const std::string where = "line " + Decimal(index + 2);
        if (!ReadStateLine(Words(lines[index]), earlierForm, state, key)) {
            problem = where + " is malformed";
            return std::nullopt;
        }
        if (!keys.insert(key).second) {
            problem = where + " repeats the line " + key;
            return std::nullopt;
        }
    }
    return state;
}

std::optional<ParsedState> ParseEarlierForm(const std::vector<std::string_view>& lines, std::string& problem) {
    std::set<std::string> keys;
    // Skips the header; the "end" line is read as an ordinary key.
    auto state = ReadStateLines(std::vector<std::string_view>(lines.begin() + 1, lines.end()), true, keys, problem);
    if (!state) return std::nullopt;
    // Lines the earlier form always wrote; the others it left out when they held nothing.
    for (const char* required : {"serial", "transactions", "reports", "booked", "end"}) {
        if (keys.count(required) == 0) {
            problem = std::string("the line ") + required + " is missing";
            return std::nullopt;
        }
    }
    // The key check only proves that "end" is present; this also requires it to come last.
    if (lines.back() != "end") {
        problem = "it does not end with the line end";
        return std::nullopt;
    }
    return ParsedState{std::move(*state), true};
}

std::optional<ParsedState> ParseCurrentForm(std::string_view text, const std::vector<std::string_view>& lines,
                                            std::string& problem) {
    const std::string_view last = lines.back();
    // Drops the checksum line and the line feed before it. For N bytes of content, the text is N +
    // 7 + 64 + 1 bytes long.
    const std::string_view content = text.substr(0, text.size() - last.size() - 1);
    const auto checksum = ChecksumLine(content);
    if (!checksum) {
        problem = "no SHA-256 to check it with";
        return std::nullopt;
    }
    if (last != *checksum) {
        problem = last.starts_with(kChecksumKey) ? "its checksum does not match its content"
                                                 : "its last line is not its checksum";
        return std::nullopt;
    }
    std::set<std::string> keys;
    auto state =
        ReadStateLines(std::vector<std::string_view>(lines.begin() + 1, lines.end() - 1), false, keys, problem);
    if (!state) return std::nullopt;
    // Every line in its place, none left out: the file reads back only as the module writes it.
    const std::string expected = StateLines(*state);
    // Rejects what the lax reader accepts but the writer never produces, such as leading zeros
    // ("007" reads as 7 but is written "7"), lowercase hex, doubled spaces, reordered lines or
    // omitted rate lines.
    if (expected != content) {
        const auto expectedLines = Lines(expected);
        std::size_t index = 0;
        // Both lists start with the header, so indexes line up, and index + 1 is the first
        // differing line of the file. The first word of the expected line names what belonged
        // there.
        while (index < expectedLines->size() && index < lines.size() && (*expectedLines)[index] == lines[index]) {
            ++index;
        }
        const std::string_view missing = index < expectedLines->size() ? (*expectedLines)[index] : "";
        problem = "line " + Decimal(index + 1) + " is not the line " + std::string(missing.substr(0, missing.find(' '))) +
                  " in its form (a line missing, out of place or written otherwise)";
        return std::nullopt;
    }
    return ParsedState{std::move(*state), false};
}

}  // namespace

std::string IdentityText(const ModuleState& state) {
    // Uses at most the first 4 serial bytes: a serial starting 01 02 0A FF gives
    // "QORSIM-01020AFF".
    return "QORSIM-" + HexText(ByteView(state.serial).first(std::min<std::size_t>(4, state.serial.size())));
}

std::uint32_t SignatureCount(const ModuleState& state) {
    return state.transactionCounter + state.reportCounter;
}

// Everything except the serial keeps its default value.
ModuleState NewModuleState(const Bytes& serial) {
    ModuleState state;
    state.serial = serial;
    return state;
}

void BookTransaction(ModuleState& state, const TransactionRequest& request) {
    state.transactionCounter += 1;
    bool marked = false;
    for (const RateGroupRequest& group : request.rateGroups) {
        // group.slot counts from 1.
        RateTotals& totals = state.rates[static_cast<std::size_t>(group.slot - 1)];
        // A used slot that receives a different rate stays marked as changed from then on.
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
    // Counted once per transaction, however many of its groups carried a marked total.
    if (marked) state.fixedGroups[kFixedMarked].count += 1;
    if (request.extraTotal7) {
        FixedTotals& totals = state.fixedGroups[kFixedE7];
        AddToTotal(totals.amount, totals.overflow, *request.extraTotal7);
        totals.count += 1;
    }
    // The flag alone still counts a booking, adding an amount of 0.
    if (request.extraTotal8 || request.flagD7) {
        FixedTotals& totals = state.fixedGroups[kFixedE8];
        AddToTotal(totals.amount, totals.overflow, request.extraTotal8.value_or(0));
        totals.count += 1;
    }
    // The first six digits of the date's text name the month.
    state.bookedMonths.insert(PackedDigitsText(request.date).substr(0, 6));
}

void StartActivationPeriod(ModuleState& state, const ReportRequest& request) {
    // Starts a fresh period: totals are cleared, while the counters and booked months carry on.
    state.rates = {};
    state.fixedGroups = {};
    state.activated = true;
    state.activationDate = request.date;
    state.activationTime = request.time;
}

std::optional<std::string> SerializeState(const ModuleState& state) {
    std::string text = StateLines(state);
    auto checksum = ChecksumLine(text);
    if (!checksum) return std::nullopt;
    // The final line feed is needed because Lines rejects text that does not end with one.
    return text + *checksum + '\n';
}

std::optional<ParsedState> ParseState(const std::string& text, std::string& problem) {
    const auto lines = Lines(text);
    if (!lines) {
        problem = text.empty() ? "it is empty" : "it does not end with a whole line";
        return std::nullopt;
    }
    // The current form needs at least the header and a checksum line. A file holding only the
    // current header falls through to the "not a state file" message.
    if (lines->front() == kStateHeader && lines->size() >= 2) return ParseCurrentForm(text, *lines, problem);
    if (lines->front() == kEarlierStateHeader) return ParseEarlierForm(*lines, problem);
    problem = "it is not a state file of this emulator";
    return std::nullopt;
}

}  // namespace qorsim
