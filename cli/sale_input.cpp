#include "sale_input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "system.h"
#include "usage_error.h"

namespace velmora_cli {
namespace {

using Json = nlohmann::json;

bool IsDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// "the rate of slot 4" or "the rates of slots 4, 5 and 6".
std::string MissingSlots(const std::vector<size_t>& slots) {
    if (slots.size() == 1) return "the rate of slot " + std::to_string(slots[0]);
    std::string list = "the rates of slots ";
    for (size_t i = 0; i < slots.size(); ++i) {
        if (i > 0) list += i + 1 == slots.size() ? " and " : ", ";
        list += std::to_string(slots[i]);
    }
    return list;
}

// A whole number within 32 bits, digits with an optional leading "-".
std::optional<long long> ReadAmount(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (!IsDigits(digits) || digits.size() > 10) return std::nullopt;
    long long value = std::stoll(std::string(digits));
    if (negative) value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return value;
}

std::string CheckedAmount(std::string_view text, std::string_view what) {
    if (!ReadAmount(text)) {
        throw UsageError(std::string(what) + " \"" + std::string(text) +
                         "\" is not a whole number of cents within 32 bits");
    }
    return std::string(text);
}

// A decimal number ("-1.5", "2", "1e-06", "1.5E+3") as digits with a decimal exponent ("-15E-1",
// "2", "1E-6", "15E2"): the library reads that form alike under every locale, whatever its
// decimal separator. Empty when the text is not such a number.
std::string WithExponent(std::string_view number) {
    std::string_view rest = number;
    const bool negative = !rest.empty() && rest.front() == '-';
    if (negative) rest.remove_prefix(1);
    const size_t exponentAt = rest.find_first_of("eE");
    std::string_view mantissa = rest.substr(0, exponentAt);
    long long exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view exponentText = rest.substr(exponentAt + 1);
        const bool negativeExponent = !exponentText.empty() && exponentText.front() == '-';
        if (!exponentText.empty() && (exponentText.front() == '-' || exponentText.front() == '+')) {
            exponentText.remove_prefix(1);
        }
        if (!IsDigits(exponentText) || exponentText.size() > 4) return "";
        exponent = std::stoll(std::string(exponentText)) * (negativeExponent ? -1 : 1);
    }
    const size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    if (!IsDigits(whole) || (point != std::string_view::npos && !IsDigits(fraction))) return "";
    std::string digits = std::string(whole) + std::string(fraction);
    exponent -= static_cast<long long>(fraction.size());
    const size_t firstNonZero = digits.find_first_not_of('0');
    digits = firstNonZero == std::string::npos ? "0" : digits.substr(firstNonZero);
    if (digits == "0") exponent = 0;
    return (negative ? "-" : "") + digits + (exponent != 0 ? "E" + std::to_string(exponent) : "");
}

// A quantity written with "." and at most one sign, in the form the library reads in every
// locale.
std::string QuantityForLibrary(std::string_view quantity) {
    const bool plain = quantity.find_first_of("eE+") == std::string_view::npos;
    const std::string written = plain ? WithExponent(quantity) : "";
    if (written.empty()) {
        throw UsageError("quantity \"" + std::string(quantity) + "\" is not a number like 2 or 0.5");
    }
    return written;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string DigitsOfLength(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

// A JSON value that stands for one argument text: strings unchanged, numbers written out.
std::string ArgumentText(const Json& value, std::string_view field) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    if (value.is_number_float()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", value.get<double>());
        return text;
    }
    if (value.is_null()) return "";
    throw UsageError("\"" + std::string(field) + "\" must be a text or a number");
}

// The same for an argument the library reads as a number (a rate, a quantity): a JSON number
// is written with an exponent, which reads the same in every locale.
std::string NumberText(const Json& value, std::string_view field) {
    const std::string text = ArgumentText(value, field);
    return value.is_number_float() ? WithExponent(text) : text;
}

std::string FlagText(const Json& value, std::string_view field) {
    if (value.is_boolean()) return value.get<bool>() ? "Y" : "N";
    if (value.is_string()) return value.get<std::string>();
    throw UsageError("\"" + std::string(field) + "\" must be true, false or a text");
}

void CheckKeys(const Json& object, const std::set<std::string>& allowed, std::string_view where) {
    if (!object.is_object()) throw UsageError(std::string(where) + " must be a JSON object");
    for (const auto& [key, value] : object.items()) {
        if (allowed.count(key) == 0) {
            throw UsageError(std::string(where) + " has an unknown field \"" + key + "\"");
        }
    }
}

ItemTexts ItemFromJson(const Json& item, size_t index) {
    const std::string where = "item " + std::to_string(index + 1);
    if (item.is_array()) {
        // The thirteen arguments of QOR_ADD_ITEM, unchanged.
        if (item.size() != 13) throw UsageError(where + ": an argument list needs exactly 13 texts");
        ItemTexts texts;
        texts[0] = NumberText(item[0], where);
        for (size_t k = 1; k < 13; ++k) texts[k] = ArgumentText(item[k], where);
        return texts;
    }
    CheckKeys(item, {"quantity", "shortText", "text", "flagAA", "flagAB", "amounts", "amount", "slot"}, where);
    if (!item.contains("text") && !item.contains("shortText")) throw UsageError(where + " has no \"text\"");
    if (!item.contains("amount") && !item.contains("amounts")) {
        throw UsageError(where + " has no \"amount\" (or \"amounts\", one per slot)");
    }
    if (item.contains("amounts") && (item.contains("amount") || item.contains("slot"))) {
        throw UsageError(where + ": give either \"amounts\" or \"amount\" with \"slot\"");
    }
    ItemTexts texts;
    if (item.contains("quantity")) {
        const Json& quantity = item["quantity"];
        const std::string written = ArgumentText(quantity, "quantity");
        // A decimal comma is the user's locale's: the library reads it so, as it does for any host.
        const bool decimalComma = std::count(written.begin(), written.end(), ',') == 1 &&
                                  written.find_first_not_of("-0123456789,") == std::string::npos;
        if (quantity.is_number()) {
            texts[0] = NumberText(quantity, "quantity");
        } else {
            texts[0] = decimalComma ? written : QuantityForLibrary(written);
        }
    }
    if (item.contains("shortText")) texts[1] = ArgumentText(item["shortText"], "shortText");
    if (item.contains("text")) texts[2] = ArgumentText(item["text"], "text");
    if (item.contains("flagAA")) texts[3] = FlagText(item["flagAA"], "flagAA");
    if (item.contains("flagAB")) texts[4] = FlagText(item["flagAB"], "flagAB");
    if (item.contains("amounts")) {
        const Json& amounts = item["amounts"];
        if (!amounts.is_array() || amounts.size() > 8) {
            throw UsageError(where + ": \"amounts\" must be a list of at most 8 amounts (slots 1 to 8)");
        }
        for (size_t k = 0; k < amounts.size(); ++k) {
            const std::string amount = ArgumentText(amounts[k], "amounts");
            // An empty text leaves the slot out, as QOR_ADD_ITEM takes it.
            texts[kFirstAmount + k] =
                amount.empty() ? amount : CheckedAmount(amount, where + " slot " + std::to_string(k + 1) + " amount");
        }
    } else {
        long long slot = 1;
        if (item.contains("slot")) {
            if (!item["slot"].is_number_integer()) throw UsageError(where + ": \"slot\" must be a number 1 to 8");
            slot = item["slot"].get<long long>();
            if (slot < 1 || slot > 8) throw UsageError(where + ": \"slot\" must be 1 to 8");
        }
        texts[kFirstAmount + static_cast<size_t>(slot) - 1] =
            CheckedAmount(ArgumentText(item["amount"], "amount"), where + " amount");
    }
    return texts;
}

std::string RequiredDigits(const Json& value, std::string_view field) {
    if (!value.is_string()) throw UsageError("\"" + std::string(field) + "\" must be a text");
    return value.get<std::string>();
}

}  // namespace

std::string PercentToHundredths(std::string_view percent) {
    const size_t point = percent.find('.');
    const std::string_view whole = percent.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : percent.substr(point + 1);
    const bool fractionOk = point == std::string_view::npos || (IsDigits(fraction) && fraction.size() <= 2);
    if (!IsDigits(whole) || !fractionOk || whole.size() > 2) {
        throw UsageError("rate \"" + std::string(percent) +
                         "\" is not a percentage from 0 to 99.99 with at most two decimals");
    }
    int hundredths = std::stoi(std::string(whole)) * 100;
    if (!fraction.empty()) hundredths += std::stoi(std::string(fraction)) * (fraction.size() == 1 ? 10 : 1);
    return std::to_string(hundredths);
}

std::array<std::string, 6> ParseRatesOption(std::string_view percentList) {
    const std::vector<std::string_view> parts = Split(percentList, ',');
    if (parts.size() > 6) {
        throw UsageError("--rates \"" + std::string(percentList) + "\" has " + std::to_string(parts.size()) +
                         " rates: give six, one per slot 1 to 6");
    }
    std::vector<size_t> missing;
    for (size_t slot = 1; slot <= 6; ++slot) {
        if (slot > parts.size() || parts[slot - 1].empty()) missing.push_back(slot);
    }
    if (!missing.empty()) {
        throw UsageError("--rates \"" + std::string(percentList) + "\" lacks " + MissingSlots(missing) +
                         ": give all six, e.g. 20,10,13,0,0,0 (0 for a slot without VAT)");
    }
    std::array<std::string, 6> rates;
    for (size_t i = 0; i < 6; ++i) rates[i] = PercentToHundredths(parts[i]);
    return rates;
}

ItemTexts ParseItemOption(std::string_view option) {
    // The parts between the ":" that are not escaped; in the text "\:" is ":" and "\\" is "\".
    std::vector<std::string> parts{""};
    for (size_t i = 0; i < option.size(); ++i) {
        const char c = option[i];
        const bool escape = c == '\\' && parts.size() == 1 && i + 1 < option.size() &&
                            (option[i + 1] == ':' || option[i + 1] == '\\');
        if (escape) {
            parts.back() += option[++i];
        } else if (c == ':') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    const auto refusal = [&](const std::string& why) {
        return UsageError("--item \"" + std::string(option) + "\": " + why +
                          ". An item is TEXT:AMOUNT[:SLOT[:QUANTITY]], its text ending at the first \":\": write a "
                          "\":\" in the text as \"\\:\" (--item 'Cable 2\\:1:250'), or give the sale with --from-json");
    };
    if (parts.size() < 2) throw refusal("it has no amount");
    if (parts.size() > 4) throw refusal("it has " + std::to_string(parts.size()) + " parts, at most four");
    ItemTexts texts;
    texts[2] = parts[0];
    // The amount first: a text with an unescaped ":" shows there.
    if (!ReadAmount(parts[1])) {
        throw refusal("the amount \"" + parts[1] +
                      "\" is not a whole number of cents within 32 bits (the line's total: 129 for 1.29)");
    }
    int slot = 1;
    if (parts.size() >= 3) {
        if (parts[2].size() != 1 || parts[2][0] < '1' || parts[2][0] > '6') {
            throw refusal("the slot \"" + parts[2] + "\" is not 1 to 6");
        }
        slot = parts[2][0] - '0';
    }
    texts[kFirstAmount + static_cast<size_t>(slot) - 1] = parts[1];
    if (parts.size() == 4) {
        try {
            texts[0] = QuantityForLibrary(parts[3]);
        } catch (const UsageError&) {
            throw refusal("the quantity \"" + parts[3] + "\" is not a number like 2 or 0.5");
        }
    }
    return texts;
}

Moment ParseMoment(std::string_view date, std::string_view time, std::time_t now) {
    const std::tm local = LocalTime(now);
    Moment moment{std::to_string(local.tm_year + 1900), DigitsOfLength(local.tm_mon + 1, 2),
                  DigitsOfLength(local.tm_mday, 2), DigitsOfLength(local.tm_hour, 2),
                  DigitsOfLength(local.tm_min, 2)};
    if (!date.empty()) {
        const std::vector<std::string_view> parts = Split(date, '-');
        const bool shaped = parts.size() == 3 && parts[0].size() == 4 && parts[1].size() == 2 &&
                            parts[2].size() == 2 && IsDigits(parts[0]) && IsDigits(parts[1]) && IsDigits(parts[2]);
        if (!shaped) throw UsageError("date \"" + std::string(date) + "\" is not YYYY-MM-DD");
        const int year = std::stoi(std::string(parts[0]));
        const int month = std::stoi(std::string(parts[1]));
        const int day = std::stoi(std::string(parts[2]));
        if (month < 1 || month > 12) {
            throw UsageError("date \"" + std::string(date) + "\" does not exist: there is no month " +
                             std::string(parts[1]) + " (months run from 01 to 12)");
        }
        static constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",
                                                      "June",    "July",     "August",    "September",
                                                      "October", "November", "December"};
        const int days = DaysInMonth(year, month);
        if (day < 1 || day > days) {
            throw UsageError("date \"" + std::string(date) + "\" does not exist: " + kMonthNames[month - 1] + " " +
                             std::string(parts[0]) + " has " + std::to_string(days) + " days");
        }
        moment.year = std::string(parts[0]);
        moment.month = std::string(parts[1]);
        moment.day = std::string(parts[2]);
    }
    if (!time.empty()) {
        const std::vector<std::string_view> parts = Split(time, ':');
        const bool shaped = parts.size() == 2 && parts[0].size() == 2 && parts[1].size() == 2 &&
                            IsDigits(parts[0]) && IsDigits(parts[1]);
        if (!shaped) throw UsageError("time \"" + std::string(time) + "\" is not HH:MM");
        if (std::stoi(std::string(parts[0])) > 23 || std::stoi(std::string(parts[1])) > 59) {
            throw UsageError("time \"" + std::string(time) + "\" does not exist: hours run from 00 to 23, minutes "
                             "from 00 to 59");
        }
        moment.hour = std::string(parts[0]);
        moment.minute = std::string(parts[1]);
    }
    return moment;
}

Sale ParseSaleJson(std::string_view json, std::time_t now) {
    Json document;
    try {
        document = Json::parse(json);
    } catch (const Json::parse_error& error) {
        throw UsageError(std::string("the sale file is not valid JSON: ") + error.what());
    }
    CheckKeys(document,
              {"rates", "rateTexts", "net", "items", "text", "flagC9", "flagCA", "date", "time", "year",
               "month", "day", "hour", "minute"},
              "the sale file");
    Sale sale;
    try {
        if (document.contains("rates") && document.contains("rateTexts")) {
            throw UsageError("give either \"rates\" (percent) or \"rateTexts\" (QOR_SET_USS texts)");
        }
        if (document.contains("rates")) {
            const Json& rates = document["rates"];
            if (!rates.is_array() || rates.size() > 6) throw UsageError("\"rates\" must be a list of six percentages");
            if (rates.size() < 6) {
                std::vector<size_t> missing;
                for (size_t slot = rates.size() + 1; slot <= 6; ++slot) missing.push_back(slot);
                throw UsageError("\"rates\" lacks " + MissingSlots(missing) +
                                 ": give all six, e.g. [20, 10, 13, 0, 0, 0]");
            }
            for (size_t i = 0; i < rates.size(); ++i) {
                sale.rates[i] = PercentToHundredths(ArgumentText(rates[i], "rates"));
            }
        }
        if (document.contains("rateTexts")) {
            const Json& rates = document["rateTexts"];
            if (!rates.is_array() || rates.size() != 6) throw UsageError("\"rateTexts\" must be a list of six texts");
            for (size_t i = 0; i < 6; ++i) sale.rates[i] = NumberText(rates[i], "rateTexts");
        }
        if (document.contains("net")) sale.net = FlagText(document["net"], "net");
        if (document.contains("items")) {
            const Json& items = document["items"];
            if (!items.is_array()) throw UsageError("\"items\" must be a list");
            for (size_t i = 0; i < items.size(); ++i) sale.items.push_back(ItemFromJson(items[i], i));
        }
        if (document.contains("text")) sale.text = ArgumentText(document["text"], "text");
        if (document.contains("flagC9")) sale.flagC9 = FlagText(document["flagC9"], "flagC9");
        if (document.contains("flagCA")) sale.flagCA = FlagText(document["flagCA"], "flagCA");
        const auto text = [&](const char* key) {
            return document.contains(key) ? RequiredDigits(document[key], key) : std::string();
        };
        sale.moment = ParseMoment(text("date"), text("time"), now);
        // The raw texts override the date and time: QOR_TRANSACTION gets them unchanged.
        for (auto [key, field] : {std::pair{"year", &Moment::year}, std::pair{"month", &Moment::month},
                                  std::pair{"day", &Moment::day}, std::pair{"hour", &Moment::hour},
                                  std::pair{"minute", &Moment::minute}}) {
            if (document.contains(key)) sale.moment.*field = ArgumentText(document[key], key);
        }
    } catch (const Json::exception& error) {
        throw UsageError(std::string("the sale file has a field of the wrong kind: ") + error.what());
    }
    return sale;
}

Sale LoadSaleFile(const std::string& path, std::time_t now) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw UsageError("cannot read the sale file " + path);
    std::ostringstream content;
    content << file.rdbuf();
    return ParseSaleJson(content.str(), now);
}

}  // namespace velmora_cli
