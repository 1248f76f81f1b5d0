#include "sale_input.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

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

// A quantity written with "." and at most one sign, in the library's decimal separator.
std::string QuantityForLibrary(std::string_view quantity, std::string_view decimalSeparator) {
    std::string_view unsigned_part = quantity;
    if (!unsigned_part.empty() && unsigned_part.front() == '-') unsigned_part.remove_prefix(1);
    const size_t point = unsigned_part.find('.');
    const std::string_view whole = unsigned_part.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : unsigned_part.substr(point + 1);
    if (!IsDigits(whole) || !IsDigits(fraction)) {
        throw UsageError("quantity \"" + std::string(quantity) + "\" is not a number like 2 or 0.5");
    }
    std::string text(quantity);
    if (point != std::string_view::npos) {
        text.replace(text.find('.'), 1, decimalSeparator);
    }
    return text;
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
std::string ArgumentText(const Json& value, std::string_view field, std::string_view decimalSeparator) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    if (value.is_number_float()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", value.get<double>());
        std::string written = text;
        const size_t point = written.find('.');
        if (point != std::string::npos) written.replace(point, 1, decimalSeparator);
        return written;
    }
    if (value.is_null()) return "";
    throw UsageError("\"" + std::string(field) + "\" must be a text or a number");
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

ItemTexts ItemFromJson(const Json& item, size_t index, std::string_view decimalSeparator) {
    const std::string where = "item " + std::to_string(index + 1);
    if (item.is_array()) {
        // The thirteen arguments of QOR_ADD_ITEM, unchanged.
        if (item.size() != 13) throw UsageError(where + ": an argument list needs exactly 13 texts");
        ItemTexts texts;
        for (size_t k = 0; k < 13; ++k) texts[k] = ArgumentText(item[k], where, decimalSeparator);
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
        if (quantity.is_string()) {
            // Written with "." or with the locale's separator, as the library reads it.
            std::string written = quantity.get<std::string>();
            const size_t separator = written.find(decimalSeparator);
            if (decimalSeparator != "." && separator != std::string::npos) {
                written.replace(separator, decimalSeparator.size(), ".");
            }
            texts[0] = QuantityForLibrary(written, decimalSeparator);
        } else {
            texts[0] = QuantityForLibrary(ArgumentText(quantity, "quantity", "."), decimalSeparator);
        }
    }
    if (item.contains("shortText")) texts[1] = ArgumentText(item["shortText"], "shortText", decimalSeparator);
    if (item.contains("text")) texts[2] = ArgumentText(item["text"], "text", decimalSeparator);
    if (item.contains("flagAA")) texts[3] = FlagText(item["flagAA"], "flagAA");
    if (item.contains("flagAB")) texts[4] = FlagText(item["flagAB"], "flagAB");
    if (item.contains("amounts")) {
        const Json& amounts = item["amounts"];
        if (!amounts.is_array() || amounts.size() > 8) {
            throw UsageError(where + ": \"amounts\" must be a list of at most 8 amounts (slots 1 to 8)");
        }
        for (size_t k = 0; k < amounts.size(); ++k) {
            const std::string amount = ArgumentText(amounts[k], "amounts", ".");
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
            CheckedAmount(ArgumentText(item["amount"], "amount", "."), where + " amount");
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

ItemTexts ParseItemOption(std::string_view option, std::string_view decimalSeparator) {
    const std::vector<std::string_view> parts = Split(option, ':');
    if (parts.size() < 2 || parts.size() > 4) {
        throw UsageError("--item \"" + std::string(option) +
                         "\" is not TEXT:AMOUNT[:SLOT[:QUANTITY]] (a text with \":\" needs --from-json)");
    }
    ItemTexts texts;
    texts[2] = std::string(parts[0]);
    int slot = 1;
    if (parts.size() >= 3) {
        if (parts[2].size() != 1 || parts[2][0] < '1' || parts[2][0] > '6') {
            throw UsageError("--item \"" + std::string(option) + "\": the slot must be 1 to 6");
        }
        slot = parts[2][0] - '0';
    }
    texts[kFirstAmount + slot - 1] = CheckedAmount(parts[1], "--item amount");
    if (parts.size() == 4) texts[0] = QuantityForLibrary(parts[3], decimalSeparator);
    return texts;
}

std::string EnvironmentDecimalSeparator() {
#ifdef _WIN32
    // The library reads the user's locale settings, not the environment: so does this.
    char separator[8] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator) == 0 || separator[0] == '\0') {
        return ".";
    }
    return separator;
#else
    const char* name = "C";
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            name = value;
            break;
        }
    }
    std::string separator = ".";
    locale_t numeric = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    if (numeric == static_cast<locale_t>(0)) return separator;
    const char* radix = nl_langinfo_l(RADIXCHAR, numeric);
    if (radix != nullptr && radix[0] != '\0') separator = radix;
    freelocale(numeric);
    return separator;
#endif
}

Moment ParseMoment(std::string_view date, std::string_view time, std::time_t now) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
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
    const std::string decimalSeparator = EnvironmentDecimalSeparator();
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
                sale.rates[i] = PercentToHundredths(ArgumentText(rates[i], "rates", "."));
            }
        }
        if (document.contains("rateTexts")) {
            const Json& rates = document["rateTexts"];
            if (!rates.is_array() || rates.size() != 6) throw UsageError("\"rateTexts\" must be a list of six texts");
            for (size_t i = 0; i < 6; ++i) sale.rates[i] = ArgumentText(rates[i], "rateTexts", decimalSeparator);
        }
        if (document.contains("net")) sale.net = FlagText(document["net"], "net");
        if (document.contains("items")) {
            const Json& items = document["items"];
            if (!items.is_array()) throw UsageError("\"items\" must be a list");
            for (size_t i = 0; i < items.size(); ++i) sale.items.push_back(ItemFromJson(items[i], i, decimalSeparator));
        }
        if (document.contains("text")) sale.text = ArgumentText(document["text"], "text", decimalSeparator);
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
            if (document.contains(key)) sale.moment.*field = ArgumentText(document[key], key, decimalSeparator);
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

std::vector<SlotTotal> ComputeSlotTotals(const Sale& sale) {
    std::vector<SlotTotal> totals;
    for (int slot = 1; slot <= 8; ++slot) {
        SlotTotal total;
        total.slot = slot;
        if (slot <= 6) {
            // Hundredths of a percent, as QOR_SET_USS reads them (either separator).
            std::string rate = sale.rates[slot - 1];
            for (char& c : rate) {
                if (c == ',') c = '.';
            }
            char* end = nullptr;
            errno = 0;
            const double hundredths = rate.empty() ? NAN : std::strtod(rate.c_str(), &end);
            if (errno == 0 && end != nullptr && *end == '\0' && std::isfinite(hundredths)) {
                total.ratePercent = hundredths / 100.0;
            }
        } else {
            total.ratePercent = 0.0;  // slots 7 and 8 bear no VAT
        }
        bool used = false;
        for (const ItemTexts& item : sale.items) {
            const std::optional<long long> amount = ReadAmount(item[kFirstAmount + slot - 1]);
            if (!amount || *amount == 0) continue;
            used = true;
            total.total += *amount;
            if (total.ratePercent) {
                const double r = *total.ratePercent / 100.0;
                const bool net = sale.net == "Y" || sale.net == "y";
                total.vat += net ? static_cast<double>(*amount) * r
                                 : static_cast<double>(*amount) * (1.0 - 1.0 / (1.0 + r));
            }
        }
        if (used) totals.push_back(total);
    }
    return totals;
}

}  // namespace velmora_cli
