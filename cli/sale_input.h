// A sale as the exports take it: the texts for QOR_SET_USS, one set of thirteen texts per
// QOR_ADD_ITEM and the texts of QOR_TRANSACTION, built from options or a JSON file.
#pragma once

#include <array>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_cli {

// QOR_ADD_ITEM's arguments in order: quantity, short text, text, flag AA, flag AB, amounts 1 to 8.
using ItemTexts = std::array<std::string, 13>;
inline constexpr size_t kFirstAmount = 5;

struct Moment {
    std::string year, month, day, hour, minute;
};

struct Sale {
    std::array<std::string, 6> rates{"0", "0", "0", "0", "0", "0"};  // hundredths of a percent
    std::string net = "N";
    std::vector<ItemTexts> items;
    Moment moment;
    std::string text = "velmora";
    std::string flagC9 = "N";
    std::string flagCA = "N";
};

// "20,10,13,0,0,0" in percent, all six slots, into hundredths texts. Throws UsageError naming
// the slots whose rate is missing.
std::array<std::string, 6> ParseRatesOption(std::string_view percentList);
// A rate in percent with at most two decimals, e.g. "7.7", as hundredths: "770".
std::string PercentToHundredths(std::string_view percent);

// TEXT:AMOUNT[:SLOT[:QUANTITY]]: AMOUNT the line's total in cents, SLOT 1 to 6 (default 1),
// QUANTITY with "." as separator. TEXT ends at the first ":" that is not written "\:" ("\\"
// is a backslash). The quantity is written for the library with an exponent (1.5 as 15E-1),
// which it reads alike in every locale. Throws UsageError saying how to write the option.
ItemTexts ParseItemOption(std::string_view option);

// YYYY-MM-DD and HH:MM into the five texts; empty options take the moment given as now.
Moment ParseMoment(std::string_view date, std::string_view time, std::time_t now);

// A sale from a JSON file (see the program's help for its fields). Throws UsageError.
Sale LoadSaleFile(const std::string& path, std::time_t now);
Sale ParseSaleJson(std::string_view json, std::time_t now);

}  // namespace velmora_cli
