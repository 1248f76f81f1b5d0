#include "views.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace velmora_cli {
namespace {

std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string PadLeft(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Line(const std::string& label, const std::string& value) {
    return "  " + Pad(label, 24) + value + "\n";
}

// An amount text of the library ("-012", "250"), shown as units; other texts unchanged.
std::string AmountView(const std::string& text) {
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
    if (digits.empty() || end == nullptr || *end != '\0') return Printable(digits);
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%02ld %%", hundredths / 100, hundredths % 100);
    return text;
}

std::string FormatPercent(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", percent);
    return text;
}

// Halves away from zero, as the library rounds the VAT it sends.
long long RoundCents(double value) { return static_cast<long long>(std::llround(value)); }

std::string GenerationOf(const std::string& version) {
    if (version.find("T.1.1") != std::string::npos) return "first generation";
    if (version.find("T.2") != std::string::npos || version.find("V.2") != std::string::npos) {
        return "second generation";
    }
    return "generation not recognised";
}

std::string LabelledRecords(const std::vector<Record>& records, const std::map<std::string, std::string>& labels) {
    std::string text;
    for (const Record& record : records) {
        const auto label = labels.find(record.tag);
        const std::string name = label != labels.end() ? record.tag + " " + label->second : record.tag;
        if (record.tag == "9E" || record.tag == "C7") {
            text += Line(name, WrapGroups(record.value, 7, std::string(26, ' ')));
        } else {
            text += Line(name, Printable(record.value));
        }
    }
    return text;
}

}  // namespace

std::string FormatCents(long long cents) {
    const unsigned long long magnitude = cents < 0 ? 0ULL - static_cast<unsigned long long>(cents)
                                                   : static_cast<unsigned long long>(cents);
    char text[40];
    std::snprintf(text, sizeof text, "%s%llu.%02llu", cents < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    return text;
}

std::string WrapGroups(const std::string& grouped, size_t groupsPerLine, const std::string& indent) {
    std::string wrapped;
    size_t groups = 0;
    size_t start = 0;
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

std::string RenderRecordList(const std::vector<Record>& records) { return LabelledRecords(records, {}); }

std::string RenderInformation(const std::vector<Record>& records) {
    std::string text = "Module information (QOR_INFORMATION)\n";
    text += LabelledRecords(records, {{"C2", "version"}, {"CD", "month/year"}});
    if (auto version = FindRecord(records, "C2")) text += Line("generation", GenerationOf(*version));
    return text;
}

std::string RenderBookedMonths(const std::vector<Record>& records) {
    return "Booked months (QOR_BOOKED_MONTHS)\n" +
           LabelledRecords(records, {{"CD", "month/year"}, {"CF", "booked values"}});
}

std::string RenderReport(const std::string& title, const std::vector<Record>& records) {
    std::string text = title + "\n";
    std::string current;  // group tag of the open line
    const auto closeGroup = [&] {
        if (!current.empty()) text += "\n";
        current.clear();
    };
    for (const Record& record : records) {
        const bool grouped = record.tag.size() == 4 && record.tag[0] == 'E' && record.tag[1] >= '1' && record.tag[1] <= '9';
        if (!grouped) {
            closeGroup();
            if (record.tag == "9E") {
                text += Line("9E signature", WrapGroups(record.value, 7, std::string(26, ' ')));
            } else if (record.tag == "REQ") {
                text += Line("REQ request (Base64)", Printable(record.value));
            } else if (record.tag == "RES") {
                text += Line("RES answer (Base64)", Printable(record.value));
            } else {
                text += Line(record.tag, Printable(record.value));
            }
            continue;
        }
        // One line per group: "slot 1 (E1): D8 2.50 rate 20.00 %", amounts as units.cents.
        const std::string group = record.tag.substr(0, 2);
        const std::string element = record.tag.substr(2);
        if (group != current) {
            closeGroup();
            current = group;
            const char slot = group[1];
            text += Pad(slot <= '6' ? "  slot " + std::string(1, slot) + " (" + group + "):" : "  group " + group + ":", 26);
        } else {
            text += " ";
        }
        if (element == "D8" || element == "D9") {
            text += element + " " + AmountView(record.value);
        } else if (element == "DB") {
            text += "rate " + RateView(record.value);
        } else if (element == "DC") {
            text += "counter " + Printable(record.value);
        } else {
            text += Printable(record.value);
        }
    }
    closeGroup();
    return text;
}

std::string RenderReceipt(const Sale& sale, const std::vector<Record>& records) {
    const bool net = sale.net == "Y" || sale.net == "y";
    std::string text;
    text += "================================ VELMORA sale ================================\n";
    text += Printable(sale.moment.year + "-" + sale.moment.month + "-" + sale.moment.day + " " + sale.moment.hour +
                      ":" + sale.moment.minute) +
            "    text: " + Printable(sale.text) + "    prices are " +
            (net ? "net (VAT on top)" : "gross (VAT included)") + "\n\n";
    text += "  " + Pad("Qty", 8) + Pad("Item", 40) + Pad("Slot", 6) + PadLeft("Amount", 12) + "\n";
    for (const ItemTexts& item : sale.items) {
        const std::string quantity = item[0].empty() ? "1" : item[0];
        const std::string name = !item[2].empty() ? item[2] : item[1];
        bool first = true;
        for (size_t slot = 1; slot <= 8; ++slot) {
            const std::string& amount = item[kFirstAmount + slot - 1];
            if (amount.empty() || amount == "0") continue;
            text += "  " + Pad(first ? Printable(quantity) : "", 8) + Pad(first ? Printable(name) : "", 40) +
                    Pad(std::to_string(slot), 6) + PadLeft(AmountView(amount), 12) + "\n";
            first = false;
        }
        if (first) text += "  " + Pad(Printable(quantity), 8) + Pad(Printable(name), 40) + "\n";
    }
    text += "\nTotals per rate, computed by this program from the items and the rates:\n";
    text += "  " + Pad("Slot", 6) + Pad("Rate", 12) + PadLeft(net ? "Net" : "Amount", 12) + PadLeft("VAT", 12) +
            (net ? PadLeft("Gross", 12) : "") + "\n";
    long long sum = 0;
    long long vatSum = 0;
    for (const SlotTotal& total : ComputeSlotTotals(sale)) {
        const long long vat = RoundCents(total.vat);
        sum += total.total;
        vatSum += vat;
        const std::string rate = total.slot > 6 ? "no VAT" : total.ratePercent ? FormatPercent(*total.ratePercent) : "?";
        text += "  " + Pad(std::to_string(total.slot), 6) + Pad(rate, 12) + PadLeft(FormatCents(total.total), 12) +
                PadLeft(FormatCents(vat), 12) + (net ? PadLeft(FormatCents(total.total + vat), 12) : "") + "\n";
    }
    text += "  " + Pad("Total", 18) + PadLeft(FormatCents(sum), 12) + PadLeft(FormatCents(vatSum), 12) +
            (net ? PadLeft(FormatCents(sum + vatSum), 12) : "") + "\n";
    text += "\nSigned by the module:\n";
    const auto value = [&](const char* tag) { return Printable(FindRecord(records, tag).value_or("")); };
    text += Line("C4", value("C4"));
    text += Line("C5 counter", value("C5"));
    text += Line("CB", value("CB"));
    text += Line("C7 item digest", WrapGroups(FindRecord(records, "C7").value_or(""), 7, std::string(26, ' ')));
    if (auto signature = FindRecord(records, "9E")) {
        text += Line("9E signature", WrapGroups(*signature, 7, std::string(26, ' ')));
    } else {
        text += Line("9E signature", "(none: the module's answer held no signature)");
    }
    return text;
}

}  // namespace velmora_cli
