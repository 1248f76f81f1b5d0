/*
 * Renders the records of module answers as text for a terminal: field lists for information,
 * booked months and reports, and a receipt for a sale. LabelledRecords is the shared path:
 * signature, digest and Base64 records get fixed labels and wrapping, and every other record goes
 * to a labeller function the caller chooses. RenderReceipt lays out items in fixed columns
 * measured in UTF-8 code points and compares each item's text with the signed item list ITL. It
 * then appends RenderSignedTotals, which reads the per-slot totals from the signed request REQ.
 * Amounts are held as cents and shown through FormatCents.
 */
#include "views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base64.h"
#include "item_list.h"
#include "signed_sale.h"

namespace velmora_cli {
namespace {

// Pads to width with spaces; a text already that wide or wider is returned whole, never cut. E.g.
// Pad("C5", 6) is "C5    ".
std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// As Pad, with the spaces in front, so numbers line up on the right.
std::string PadLeft(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// A field on its own line: "  C5    sale counter              7". The values start in one
// column, so that a wrapped value lines up below its first line.
constexpr size_t kTagWidth = 6;
constexpr size_t kLabelWidth = 26;
// 34 spaces, where values start, so the continuation lines of a wrapped value begin under its
// first character.
const std::string kValueIndent(2 + kTagWidth + kLabelWidth, ' ');
// Long Base64 values are wrapped so that every line stays within 80 columns.
constexpr size_t kBase64PerLine = 80 - 2 - kTagWidth - kLabelWidth;

// Trailing spaces are erased, so a field with an empty value ends after its label, and one with
// empty tag, label and value becomes a bare line end.
std::string Field(const std::string& tag, const std::string& label, const std::string& value) {
    std::string line = "  " + Pad(tag, kTagWidth) + Pad(label, kLabelWidth) + value;
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

// Cuts the text into pieces of 46 characters (80 minus the 34-column indent); e.g. 100 characters
// give lines of 46, 46 and 8, each later line after a newline and the indent. An empty text gives
// an empty value.
std::string WrapBase64(const std::string& text) {
    std::string wrapped;
    for (size_t start = 0; start < text.size(); start += kBase64PerLine) {
        if (start > 0) wrapped += "\n" + kValueIndent;
        wrapped += Printable(text.substr(start, kBase64PerLine));
    }
    return wrapped;
}

// Columns of the receipt's item lines; a value that does not fit is cut with a mark.
constexpr size_t kQuantityColumn = 9;
constexpr size_t kItemColumn = 30;
constexpr size_t kSignedColumn = 18;
constexpr size_t kSlotColumn = 5;
constexpr size_t kAmountColumn = 12;
constexpr size_t kSumColumn = 15;  // the totals per rate
const char* const kCutMark = "\u2026";  // the ellipsis

// Columns a printable text takes on a terminal: one per UTF-8 code point.
size_t ColumnsOf(const std::string& utf8) {
    // Counts every byte that is not a continuation byte (10xxxxxx), e.g. "€", three bytes long,
    // counts as one column.
    size_t columns = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
    }
    return columns;
}

// The first code points of a UTF-8 text, at most count of them.
std::string FirstColumns(const std::string& utf8, size_t count) {
    size_t columns = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Returns the bytes before the code point whose index is count, counting from 0; e.g.
        // "abcdef" with 3 gives "abc". A text with no more than count code points is returned
        // whole.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && columns++ == count) return utf8.substr(0, i);
    }
    return utf8;
}

// A printable text cut to at most room columns, ending with the mark when it is cut.
std::string Cut(const std::string& printable, size_t room) {
    // Cutting to room - 1 code points leaves space for the one-column mark: "abcdefgh" in 5
    // columns becomes "abcd…".
    return ColumnsOf(printable) > room ? FirstColumns(printable, room - 1) + kCutMark : printable;
}

// A printable text in a column of width columns, the last of them left blank as the gap to
// the next column.
std::string FitColumn(const std::string& printable, size_t width) {
    // E.g. width 9: the text is cut to 8 columns and padded to exactly 9, so columns joined one
    // after another stay aligned.
    const std::string cut = Cut(printable, width - 1);
    return cut + std::string(width - ColumnsOf(cut), ' ');
}

// The same, right-aligned and without a gap: the column before it leaves one.
std::string FitColumnRight(const std::string& printable, size_t width) {
    // Padded on the left to exactly width columns; a long text is cut with the mark.
    const std::string cut = Cut(printable, width);
    return std::string(width - ColumnsOf(cut), ' ') + cut;
}

// An amount text of the library ("-012", "250"), shown as units; other texts unchanged.
std::string AmountView(const std::string& text) {
    // An empty amount reads as zero. "-012" gives -12 cents, shown as "-0.12"; "250" gives "2.50";
    // a text with anything after its digits is shown as it is.
    if (text.empty()) return "0.00";
    char* end = nullptr;
    const long long cents = std::strtoll(text.c_str(), &end, 10);
    if (end == nullptr || *end != '\0') return Printable(text);
    return FormatCents(cents);
}

// "1900" (hundredths) as "19.00 %".
std::string RateView(const std::string& digits) {
    char* end = nullptr;
    const long hundredths = std::strtol(digits.c_str(), &end, 10);
    // Checked after the parse: an empty text, or one with trailing characters, is shown unchanged;
    // "750" gives "7.50 %".
    if (digits.empty() || end == nullptr || *end != '\0') return Printable(digits);
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%02ld %%", hundredths / 100, hundredths % 100);
    return text;
}

std::string GenerationOf(const std::string& version) {
    // Substring tests on the version text; T.1.1 is tested first, and a version matching neither
    // pattern is reported as not recognised.
    if (version.find("T.1.1") != std::string::npos) return "first generation";
    if (version.find("T.2") != std::string::npos || version.find("V.2") != std::string::npos) {
        return "second generation";
    }
    return "generation not recognised";
}

// True only for a non-empty text of ASCII digits; signs and spaces fail.
bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The value, and what it reads as when one of the known values: "01 (activated)".
std::string Annotated(const std::string& value, const std::map<std::string, std::string>& meanings) {
    // A known value is shown with its meaning, e.g. "01" with the state meanings gives "01
    // (activated)"; any other value goes through Printable alone.
    const auto meaning = meanings.find(value);
    return meaning == meanings.end() ? Printable(value) : value + " (" + meaning->second + ")";
}

// D2 20240601 as "20240601 (2024-06-01)", D3 830 as "830 (08:30)".
std::string DateView(const std::string& digits) {
    // Only exactly eight digits are taken as yyyymmdd; anything else is shown as it is.
    if (digits.size() != 8 || !AllDigits(digits)) return Printable(digits);
    return digits + " (" + digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + ")";
}

// One to four digits, left-padded with zeros to hhmm: "830" becomes "0830" and shows as "830
// (08:30)"; "5" shows as "5 (00:05)".
std::string ClockView(const std::string& digits) {
    if (digits.size() > 4 || !AllDigits(digits)) return Printable(digits);
    const std::string clock = std::string(4 - digits.size(), '0') + digits;
    return digits + " (" + clock.substr(0, 2) + ":" + clock.substr(2) + ")";
}

// What a labelled field shows: its label and its value as a person reads it.
struct FieldView {
    std::string label;
    std::string value;
};

using Labeller = FieldView (*)(const Record& record);

// Maps module-information tags to labels; an unknown tag gets an empty label, so Field shows its
// tag and value with a blank label column.
FieldView InformationField(const Record& record) {
    const std::string& tag = record.tag;
    const std::string& value = record.value;
    if (tag == "C0") return {"state", Annotated(value, {{"00", "not activated"}, {"01", "activated"}})};
    if (tag == "C2") return {"version", Printable(value)};
    if (tag == "C4") return {"identity", Printable(value)};
    if (tag == "C5") return {"sale counter", Printable(value)};
    if (tag == "C1") return {"serial number", Printable(value)};
    if (tag == "C8") return {"currency (ISO 4217)", Annotated(value, {{"978", "euro"}})};
    if (tag == "CD") return {"activation month/year", Annotated(value, {{"00/0000", "not activated"}})};
    if (tag == "CB") return {"reports signed", Printable(value)};
    if (tag == "CC") return {"signatures made", Printable(value)};
    return {"", Printable(value)};
}

// CD and CF as the booked-months answer uses them; CD is labelled differently here than in the
// information answer.
FieldView BookedMonthsField(const Record& record) {
    if (record.tag == "CD") return {"latest booked month", Annotated(record.value, {{"00/0000", "none"}})};
    if (record.tag == "CF") {
        // CF is cut after its last non-space; a value of only spaces gives an empty text, shown as
        // "(none)".
        const std::string months = record.value.substr(0, record.value.find_last_not_of(' ') + 1);
        return {"booked months of its year", months.empty() ? "(none)" : Printable(months)};
    }
    return {"", Printable(record.value)};
}

// A report's group records: E1 to E6 the rate slots, E7 and E8 the slots without VAT, E9 the
// marked amounts; each element named by its own tag.
std::optional<FieldView> GroupField(const Record& record) {
    const std::string& tag = record.tag;
    // Accepts only four-character tags E1 to E9 followed by an element tag: "E1DB" becomes "slot 1
    // VAT rate" and "E9D8" becomes "marked total". Anything else falls through to ReportField's
    // single-tag tests.
    if (tag.size() != 4 || tag[0] != 'E' || tag[1] < '1' || tag[1] > '9') return std::nullopt;
    const std::string group = tag[1] == '9' ? "marked" : std::string("slot ") + tag[1];
    const std::string element = tag.substr(2);
    if (element == "D8") return FieldView{group + " total", AmountView(record.value)};
    if (element == "D9") return FieldView{group + " negative amounts", AmountView(record.value)};
    if (element == "DB") return FieldView{group + " VAT rate", RateView(record.value)};
    if (element == "DC") return FieldView{group + " count", Printable(record.value)};
    if (element == "DD") {
        return FieldView{group + " overflow", Annotated(record.value, {{"overflow", "past 15 digits"}})};
    }
    if (element == "DE") return FieldView{group + " rate changed", Printable(record.value)};
    // An element not known here is still shown, labelled with its group alone.
    return FieldView{group, Printable(record.value)};
}

// Group records are tried first, so a tag such as E1D8 never reaches the single-tag tests below.
FieldView ReportField(const Record& record) {
    const std::string& tag = record.tag;
    const std::string& value = record.value;
    if (auto grouped = GroupField(record)) return *grouped;
    if (tag == "C0") {
        return {"kind",
                Annotated(value, {{"01", "report with its request"}, {"02", "report"}, {"03", "report for a span"},
                                  {"04", "activation"}})};
    }
    if (tag == "C4") return {"identity", Printable(value)};
    if (tag == "C5") return {"sale counter", Printable(value)};
    if (tag == "CC") return {"report number", Printable(value)};
    if (tag == "D2") return {"activation date", DateView(value)};
    if (tag == "D3") return {"activation time", ClockView(value)};
    if (tag == "CB") return {"signature counter", Printable(value)};
    return {"", Printable(value)};
}

// The labeller for a plain record list: no labels, values through Printable.
FieldView NoLabel(const Record& record) { return {"", Printable(record.value)}; }

std::string LabelledRecords(const std::vector<Record>& records, Labeller labeller) {
    std::string text;
    for (const Record& record : records) {
        // These four tags get fixed labels and wrapping whatever the labeller, so every view shows
        // signatures, digests and Base64 the same way; only for the other records is the tag
        // itself passed through Printable.
        if (record.tag == "9E") {
            // Grouped values are wrapped at seven groups per line, under the value column.
            text += Field(record.tag, "signature", WrapGroups(record.value, 7, kValueIndent));
        } else if (record.tag == "C7") {
            text += Field(record.tag, "item digest", WrapGroups(record.value, 7, kValueIndent));
        } else if (record.tag == "REQ") {
            text += Field(record.tag, "request (Base64)", WrapBase64(record.value));
        } else if (record.tag == "RES") {
            text += Field(record.tag, "answer (Base64)", WrapBase64(record.value));
        } else {
            const FieldView view = labeller(record);
            text += Field(Printable(record.tag), view.label, view.value);
        }
    }
    return text;
}


// The totals per slot as the module signed them: the groups of the transaction record (REQ).
// Slots 7 and 8 bear no VAT; a second-generation module signs no total of theirs, so the
// receipt sums their amounts from the items and says so.
std::string RenderSignedTotals(const Sale& sale, const std::vector<Record>& records, bool net) {
    std::vector<SignedSlotTotal> totals;
    try {
        // A missing REQ is decoded as an empty text; a decoding failure, or any exception from
        // SignedSlotTotals, ends in one notice line in place of the table.
        const std::optional<Bytes> request = DecodeBase64(FindRecord(records, "REQ").value_or(""));
        if (!request) throw std::runtime_error("it is not Base64");
        totals = SignedSlotTotals(*request);
    } catch (const std::exception& error) {
        return "\nThe signed record (REQ) could not be read (" + Printable(error.what()) + "): no totals.\n";
    }
    std::vector<std::pair<SignedSlotTotal, bool>> rows;  // with whether the module signed it
    for (const SignedSlotTotal& total : totals) rows.push_back({total, true});
    // For slots 7 and 8, the items' nonzero amounts are summed; a slot gets an extra row, marked
    // unsigned, only when some item used it and the signed totals lack it.
    for (int slot = 7; slot <= 8; ++slot) {
        const bool inRecord = std::any_of(totals.begin(), totals.end(),
                                          [slot](const SignedSlotTotal& total) { return total.slot == slot; });
        long long sum = 0;
        bool used = false;
        for (const ItemTexts& item : sale.items) {
            // Each item holds its eight slot amounts from kFirstAmount on, slot 1 first, so slot 7
            // is at kFirstAmount + 6.
            const std::string& amount = item[kFirstAmount + static_cast<size_t>(slot) - 1];
            char* end = nullptr;
            const long long cents = std::strtoll(amount.c_str(), &end, 10);
            // Empty, zero and non-numeric amounts are skipped and do not mark the slot as used.
            if (amount.empty() || end == nullptr || *end != '\0' || cents == 0) continue;
            sum += cents;
            used = true;
        }
        if (used && !inRecord) rows.push_back({SignedSlotTotal{slot, sum, 0, std::nullopt}, false});
    }
    std::string text = "\nTotals per rate, as the module signed them (the record REQ):\n";
    // Sums are never cut: a longer one takes more room rather than lose digits.
    const auto sumColumn = [](const std::string& sumText) { return " " + PadLeft(sumText, kSumColumn - 1); };
    // Slot and Rate take 6 + 12 = 18 columns, the same width as the Total row's label, so the sums
    // line up.
    text += "  " + Pad("Slot", 6) + Pad("Rate", 12) + sumColumn(net ? "Net" : "Amount") + sumColumn("VAT") +
            (net ? sumColumn("Gross") : "") + "\n";
    long long sum = 0;
    long long vatSum = 0;
    // Example with net prices: a row of 10000 cents and 1900 cents VAT shows 100.00, 19.00 and
    // gross 119.00; the unsigned rows added above have VAT 0.
    for (const auto& [total, signedByModule] : rows) {
        sum += total.total;
        vatSum += total.vat;
        const std::string rate = !signedByModule          ? "not signed"
                                 : total.rateHundredths ? RateView(std::to_string(*total.rateHundredths))
                                                        : "no VAT";
        text += "  " + Pad(std::to_string(total.slot), 6) + FitColumn(rate, 12) + sumColumn(FormatCents(total.total)) +
                sumColumn(FormatCents(total.vat)) + (net ? sumColumn(FormatCents(total.total + total.vat)) : "") +
                "\n";
    }
    text += "  " + Pad("Total", 18) + sumColumn(FormatCents(sum)) + sumColumn(FormatCents(vatSum)) +
            (net ? sumColumn(FormatCents(sum + vatSum)) : "") + "\n";
    // The footnote appears only when a summed, unsigned row was added.
    if (std::any_of(rows.begin(), rows.end(), [](const auto& row) { return !row.second; })) {
        text += "  (\"not signed\": this module signs no total of slots 7 and 8; summed from the items)\n";
    }
    return text;
}
}  // namespace

// The magnitude is taken in unsigned arithmetic, so even the most negative long long converts
// without overflow; -12 gives "-0.12", 250 gives "2.50" and 5 gives "0.05".
std::string FormatCents(long long cents) {
    const unsigned long long magnitude = cents < 0 ? 0ULL - static_cast<unsigned long long>(cents)
                                                   : static_cast<unsigned long long>(cents);
    char text[40];
    std::snprintf(text, sizeof text, "%s%llu.%02llu", cents < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    return text;
}

// Splits on '-' and joins the groups with spaces, starting a new line plus indent after every
// groupsPerLine groups: with 7, groups 1 to 7 share a line and group 8 starts the next.
std::string WrapGroups(const std::string& grouped, size_t groupsPerLine, const std::string& indent) {
    std::string wrapped;
    size_t groups = 0;
    size_t start = 0;
    // The loop runs while start <= size so that the group after the last '-' is taken, even when
    // empty; an empty text gives one empty group, so the result is empty.
    while (start <= grouped.size()) {
        size_t end = grouped.find('-', start);
        if (end == std::string::npos) end = grouped.size();
        if (groups > 0) wrapped += groups % groupsPerLine == 0 ? "\n" + indent : " ";
        wrapped += Printable(grouped.substr(start, end - start));
        ++groups;
        start = end + 1;
    }
    return wrapped;
}

std::string RenderRecordList(const std::vector<Record>& records) { return LabelledRecords(records, NoLabel); }

std::string RenderInformation(const std::vector<Record>& records) {
    std::string text = "Module information (QOR_INFORMATION)\n";
    text += LabelledRecords(records, InformationField);
    // The generation line has no tag and is added after all records, only when a C2 version
    // exists.
    if (auto version = FindRecord(records, "C2")) text += Field("", "generation", GenerationOf(*version));
    return text;
}

std::string RenderBookedMonths(const std::vector<Record>& records) {
    return "Booked months (QOR_BOOKED_MONTHS)\n" + LabelledRecords(records, BookedMonthsField);
}

std::string RenderReport(const std::string& title, const std::vector<Record>& records) {
    return title + "\n" + LabelledRecords(records, ReportField);
}

std::string RenderReceipt(const Sale& sale, const std::vector<Record>& records) {
    // Only "Y" or "y" means net prices; any other text, including an empty one, means gross.
    const bool net = sale.net == "Y" || sale.net == "y";
    std::string text;
    text += "================================ VELMORA sale ================================\n";
    // Date and time fill a 20-column field, followed by the sale's text cut to 40 columns.
    text += FitColumn(Printable(sale.moment.year + "-" + sale.moment.month + "-" + sale.moment.day + " " +
                                sale.moment.hour + ":" + sale.moment.minute),
                      20) +
            "text: " + Cut(Printable(sale.text), 40) + "\n";
    text += std::string("prices are ") + (net ? "net (VAT on top)" : "gross (VAT included)") + "\n\n";

    // What the module signed for each item, from the item list it signed.
    std::vector<SignedItem> signedItems;
    std::string itemListProblem;
    try {
        // A missing ITL is decoded as an empty text. A decode failure, or an item count that
        // differs from the sale's, sets itemListProblem. Below, that switches every item to its
        // own quantity and a "?" in Signed as, so signedItems is indexed only when the counts
        // match.
        signedItems = DecodeItemList(FindRecord(records, "ITL").value_or(""));
        if (signedItems.size() != sale.items.size()) {
            itemListProblem = "it holds " + std::to_string(signedItems.size()) + " items, the sale " +
                              std::to_string(sale.items.size());
        }
    } catch (const std::exception& error) {
        itemListProblem = error.what();
    }
    bool anyDiffers = false;
    text += "  " + FitColumn("Qty", kQuantityColumn) + FitColumn("Item", kItemColumn) +
            FitColumn("Signed as", kSignedColumn) + FitColumn("Slot", kSlotColumn) +
            FitColumnRight("Amount", kAmountColumn) + "\n";
    for (size_t i = 0; i < sale.items.size(); ++i) {
        const ItemTexts& item = sale.items[i];
        // The quantity as the library wrote it for the module; the sale's own text when the
        // signed list does not read.
        const std::string quantity =
            Printable(itemListProblem.empty() ? signedItems[i].quantity : item[0].empty() ? "1" : item[0]);
        // The text shown is the item's text, or its short text when it has none.
        const bool showsShortText = item[2].empty() && !item[1].empty();
        // Example: an item with no text but the short text "Tea" shows "Tea", which is compared
        // with the signed short text.
        const std::string name = showsShortText ? item[1] : item[2];
        std::string signedText = "?";
        if (itemListProblem.empty()) {
            const SignedItem& signedItem = signedItems[i];
            signedText = showsShortText ? signedItem.shortText.value_or("") : signedItem.text;
            // A signed text equal to the shown one leaves Signed as blank; a differing empty one
            // shows "(empty)", so a blank column always means a match.
            if (signedText == name) {
                signedText.clear();
            } else {
                anyDiffers = true;
                signedText = signedText.empty() ? "(empty)" : Printable(signedText);
            }
        }
        const std::string lineStart =
            FitColumn(quantity, kQuantityColumn) + FitColumn(Printable(name), kItemColumn) +
            FitColumn(signedText, kSignedColumn);
        // 57 spaces, the width of the first three columns, so the later slot lines of an item put
        // their slot and amount under those of its first line.
        const std::string continuation(kQuantityColumn + kItemColumn + kSignedColumn, ' ');
        bool first = true;
        // One line per slot with a nonzero amount; "0" and empty amounts are left out.
        for (size_t slot = 1; slot <= 8; ++slot) {
            const std::string& amount = item[kFirstAmount + slot - 1];
            if (amount.empty() || amount == "0") continue;
            text += "  " + (first ? lineStart : continuation) + FitColumn(std::to_string(slot), kSlotColumn) +
                    FitColumnRight(AmountView(amount), kAmountColumn) + "\n";
            first = false;
        }
        // An item with no amount in any slot still gets one line, with its trailing padding
        // removed.
        if (first) {
            std::string line = "  " + lineStart;
            line.erase(line.find_last_not_of(' ') + 1);
            text += line + "\n";
        }
    }
    // The note about an unreadable list takes precedence; the explanation of Signed as is printed
    // only when some item differed.
    if (!itemListProblem.empty()) {
        text += "\nThe signed item list (ITL) could not be read (" + Printable(itemListProblem) +
                "): \"Signed as\" shows \"?\".\n";
    } else if (anyDiffers) {
        text += "\nSigned as: the item's text as the module signed it, where it differs (lower\n"
                "case, no spaces, at most 16 characters, # for all but a-z, 0-9 and #).\n";
    }
    text += RenderSignedTotals(sale, records, net);
    text += "\nSigned by the module:\n";
    // A missing record shows as an empty value, which Field trims down to the label alone.
    const auto value = [&](const char* tag) { return Printable(FindRecord(records, tag).value_or("")); };
    text += Field("C4", "identity", value("C4"));
    text += Field("C5", "sale counter", value("C5"));
    text += Field("CB", "signature counter", value("CB"));
    text += Field("C7", "item digest", WrapGroups(FindRecord(records, "C7").value_or(""), 7, kValueIndent));
    // Only 9E gets an explicit note when its record is absent.
    if (auto signature = FindRecord(records, "9E")) {
        text += Field("9E", "signature", WrapGroups(*signature, 7, kValueIndent));
    } else {
        text += Field("9E", "signature", "(none: the module's answer held no signature)");
    }
    return text;
}

}  // namespace velmora_cli
