// The command-line host's own parts: reading the answer text, the options of a sale, the
// sale file, the totals shown on the receipt, the result texts and the QR drawing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base64.h"
#include "command_line.h"
#include "driver_check.h"
#include "exit_status.h"
#include "failure_report.h"
#include "item_list.h"
#include "journal.h"
#include "journal_file.h"
#include "output_files.h"
#include "records.h"
#include "result_codes.h"
#include "sale_input.h"
#include "sale_outcome.h"
#include "signed_sale.h"
#include "terminal_text.h"
#include "usage_error.h"
#include "verify.h"
#include "views.h"

namespace velmora_cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using velmora_cli_test::Cell;
using velmora_cli_test::CodePoints;
using velmora_cli_test::Lines;

// Gives each run's temporary folder a distinct name on either platform; the Windows and POSIX
// calls differ only in name and return type.
int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

#ifdef _WIN32
// A path that exists but is not a regular file; the journal tests expect opening it to be refused
// as a device.
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

// Passed wherever a function takes the current time (ParseMoment, ParseSaleJson, PendingLine,
// TakeUnfinishedSales), so no result depends on the real clock.
constexpr std::time_t kNoon = 1715947800;  // some fixed moment; only its presence matters

// Four items as the library lists them: quantity 1 and 16 times "a"; quantity 2, short text
// "br", text "br##tchenmitk##s" and the flag AA; quantity 1234567.654321 and "milk"; quantity 1
// and "bread"; each with an amount.
constexpr const char* kFourItemList =
    "oAExohBhYWFhYWFhYWFhYWFhYWFhsQI1DKABMqECYnKiEGJyIyN0Y2hlbm1pdGsjI3OqALICEpygDjEyMzQ1NjcuNjU0MzIxogRtaWxrsQIQDKAB"
    "MaIFYnJlYWSxAgUM";

TEST(Records, ValuesKeepSemicolonsAndLineFeedsThatDoNotStartARecord) {
    // Six input lines yield five records, because "line two" carries no tag and joins the C5 value
    // together with its line feed. Only the first semicolon splits tag from value, so later and
    // trailing semicolons stay in the value, and "C2;" gives an empty value rather than a missing
    // record.
    const auto records = ParseRecords("C0;01\nC4;a;b\nC2;\nC5;line one\nline two\nQR;x=y;\n");
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].tag, "C0");
    EXPECT_EQ(records[1].value, "a;b") << "only the first ';' ends the tag";
    EXPECT_EQ(records[2].value, "");
    EXPECT_EQ(records[3].value, "line one\nline two") << "a line without a tag continues the value";
    EXPECT_EQ(records[4].value, "x=y;");
    EXPECT_TRUE(ParseRecords("").empty());
    EXPECT_EQ(*FindRecord(records, "QR"), "x=y;");
    EXPECT_FALSE(FindRecord(records, "9E").has_value());
}

TEST(Records, JsonKeepsEveryByteAndOrder) {
    // RecordsToJson must produce valid JSON from whatever bytes the module returned: the lone byte
    // 0xE9 becomes the two UTF-8 bytes C3 A9, inner quotes are escaped, and records keep their
    // input order, which the test checks by the position of C4 before E1DE.
    const std::string json = RecordsToJson({{"C4", "caf\xE9"}, {"C2", "T.2 \"q\""}, {"E1DE", "vatChange"}});
    EXPECT_THAT(json, HasSubstr("\"caf\xC3\xA9\"")) << "a byte that is not UTF-8 is taken as Latin-1";
    EXPECT_THAT(json, HasSubstr("\"T.2 \\\"q\\\"\""));
    EXPECT_LT(json.find("C4"), json.find("E1DE"));
}

TEST(Records, PrintableEscapesControlCharacters) {
    // Printable writes each control character as \xHH, so module text cannot move the cursor or
    // clear the screen. ESC and line feed are escaped, the two-byte UTF-8 form of 0x9B is shown as
    // \x9B, and ordinary multi-byte letters pass through unchanged.
    EXPECT_EQ(Printable("ok\x1b[2Jx\n"), "ok\\x1B[2Jx\\x0A");
    EXPECT_EQ(Printable("\xC2\x9B" "a"), "\\x9Ba") << "C1 controls too";
    EXPECT_EQ(Printable("Gr\xC3\xBC\xC3\x9F"), "Gr\xC3\xBC\xC3\x9F");
}

TEST(SaleOptions, RatesInPercentBecomeHundredths) {
    // ParseRatesOption takes six comma-separated percentages with at most two decimals and returns
    // each as a text in hundredths: 20 gives "2000" and 7.7 gives "770". The refusals cover an
    // empty text, a trailing comma, non-digits, three decimals, a negative, 100 itself, seven
    // values and exponent notation.
    EXPECT_THAT(ParseRatesOption("20,10,13,0,0,0"), ElementsAre("2000", "1000", "1300", "0", "0", "0"));
    EXPECT_THAT(ParseRatesOption("7.7,5.55,0,0,0,0"), ElementsAre("770", "555", "0", "0", "0", "0"));
    for (const char* bad : {"", "20,", "abc,0,0,0,0,0", "7.777,0,0,0,0,0", "-5,0,0,0,0,0", "100,0,0,0,0,0",
                            "1,2,3,4,5,6,7", "1e2,0,0,0,0,0"}) {
        EXPECT_THROW(ParseRatesOption(bad), UsageError) << bad;
    }
    // Every missing slot is named; none is taken as 0.
    struct Missing {
        const char* option;
        const char* message;
    };
    // A missing slot produces a message that names every empty position, with "and" before the
    // last; an empty option therefore lists all six slots.
    const Missing missing[] = {
        {"20,10,13", "lacks the rates of slots 4, 5 and 6"},
        {"20,10,13,0,0", "lacks the rate of slot 6"},
        {"20,,13,0,,0", "lacks the rates of slots 2 and 5"},
        {"", "lacks the rates of slots 1, 2, 3, 4, 5 and 6"},
    };
    for (const Missing& m : missing) {
        // Every option must throw UsageError; the ADD_FAILURE line is reached only when the parser
        // accepted the option.
        try {
            ParseRatesOption(m.option);
            ADD_FAILURE() << m.option << " was taken";
        } catch (const UsageError& error) {
            EXPECT_THAT(error.what(), HasSubstr(m.message)) << m.option;
        }
    }
}

TEST(SaleOptions, ItemsFillTheArgumentsOfAddItem) {
    struct Case {
        const char* option;
        const char* text;
        const char* quantity;  // as the library gets it: with an exponent, read alike in every locale
        size_t amountIndex;
        const char* amount;
    };
    // ParseItemOption reads "TEXT:AMOUNT[:SLOT[:QUANTITY]]" into the 13 texts of one add-item
    // call: index 0 holds the quantity, index 2 the text, and the amount goes to index
    // kFirstAmount + slot - 1. "Milk:129:2:2" therefore puts 129 at kFirstAmount + 1. With no
    // quantity, index 0 stays empty; 1.5 becomes "15E-1", 0.0078125 becomes "78125E-7", whole
    // numbers stay as written, and 0.0 becomes "0".
    const Case cases[] = {
        {"Bread:250", "Bread", "", kFirstAmount, "250"},
        {"Milk:-120:3", "Milk", "", kFirstAmount + 2, "-120"},
        {"Apples:399:6:1.5", "Apples", "15E-1", kFirstAmount + 5, "399"},
        {"Milk:129:2:2", "Milk", "2", kFirstAmount + 1, "129"},
        {"Tea:99:1:0.5", "Tea", "5E-1", kFirstAmount, "99"},
        {"Nails:1:1:0.0078125", "Nails", "78125E-7", kFirstAmount, "1"},
        {"Refund:-5:1:-1", "Refund", "-1", kFirstAmount, "-5"},
        {"Box:5:1:1234567.654321", "Box", "1234567654321E-6", kFirstAmount, "5"},
        {"Box:5:1:0.0", "Box", "0", kFirstAmount, "5"},
        // In the text "\:" is a colon and "\\" a backslash; any other backslash is itself.
        {"Cable 2\\:1:250", "Cable 2:1", "", kFirstAmount, "250"},
        {"a\\:b\\:c:7:2", "a:b:c", "", kFirstAmount + 1, "7"},
        {"back\\\\:250", "back\\", "", kFirstAmount, "250"},
        {"C\\Temp:250", "C\\Temp", "", kFirstAmount, "250"},
        {":250", "", "", kFirstAmount, "250"},
    };
    for (const Case& c : cases) {
        const ItemTexts texts = ParseItemOption(c.option);
        EXPECT_EQ(texts[0], c.quantity) << c.option;
        EXPECT_EQ(texts[2], c.text) << c.option;
        // Only the chosen slot's amount place may be filled: the loop checks every amount position
        // from kFirstAmount through index 12 and expects all the others to be empty.
        for (size_t k = kFirstAmount; k < 13; ++k) {
            EXPECT_EQ(texts[k], k == c.amountIndex ? c.amount : "") << c.option << " argument " << k + 1;
        }
    }
    // Every refusal says which part is wrong, how to write a ":" in the text and that
    // --from-json takes any text.
    struct Refusal {
        const char* option;
        const char* why;
    };
    // The refusals show how the parts are read. The amount must be whole cents within a signed
    // 32-bit value, and 2147483648 is one past that limit. The slot must be 1 to 6, and the
    // quantity must be a plain decimal. An unescaped colon in the text shifts every later part, as
    // "Cable 2:1:250" turns 250 into the slot.
    const Refusal refusals[] = {
        {"Bread", "it has no amount"},
        {"Bread:2.50", "the amount \"2.50\" is not a whole number of cents"},
        {"Bread:250:7", "the slot \"7\" is not 1 to 6"},
        {"Bread:250:0", "the slot \"0\" is not 1 to 6"},
        {"Bread:99999999999", "the amount \"99999999999\" is not a whole number of cents within 32 bits"},
        {"Bread:2147483648", "the amount \"2147483648\" is not a whole number of cents within 32 bits"},
        {"Bread:250:1:x", "the quantity \"x\" is not a number like 2 or 0.5"},
        {"Bread:250:1:1e3", "the quantity \"1e3\" is not a number like 2 or 0.5"},
        {"Bread:250:1:1,5", "the quantity \"1,5\" is not a number like 2 or 0.5"},
        {"a:b:1:2:3", "it has 5 parts, at most four"},
        {"a:b:c", "the amount \"b\" is not a whole number"},
        {"Tea: green:250", "the amount \" green\" is not a whole number"},
        {"Cable 2:1:250", "the slot \"250\" is not 1 to 6"},
        {"Tea:2:50", "the slot \"50\" is not 1 to 6"},
    };
    for (const Refusal& r : refusals) {
        try {
            ParseItemOption(r.option);
            ADD_FAILURE() << r.option << " was taken";
        } catch (const UsageError& error) {
            // Each message quotes the option exactly as given, followed by its reason, so a user
            // with several --item options can tell which one failed.
            EXPECT_THAT(error.what(), HasSubstr("--item \"" + std::string(r.option) + "\": " + r.why)) << r.option;
            EXPECT_THAT(error.what(), HasSubstr("write a \":\" in the text as \"\\:\"")) << r.option;
            EXPECT_THAT(error.what(), HasSubstr("--from-json")) << r.option;
        }
    }
}

TEST(SaleOptions, DatesAndTimesAreCheckedAndDefaultToNow) {
    // ParseMoment takes YYYY-MM-DD and HH:MM, either of which may be empty. An empty part is taken
    // from the given time, so the result is always five zero-padded texts of 4, 2, 2, 2 and 2
    // characters, twelve in all.
    const Moment given = ParseMoment("2024-05-07", "09:05", kNoon);
    EXPECT_EQ(given.year + given.month + given.day + given.hour + given.minute, "202405070905");
    const Moment now = ParseMoment("", "", kNoon);
    EXPECT_EQ(now.year.size() + now.month.size() + now.day.size() + now.hour.size() + now.minute.size(), 12u);
    EXPECT_EQ(ParseMoment("2024-02-29", "", kNoon).day, "29") << "a leap day";
    // These fail on shape (a one-digit month or day, a two-digit year, a slash separator) or on
    // range (month 13, month 0, April 31, and February 29 in a common year).
    for (const char* bad : {"2024-5-7", "24-05-07", "2024-13-01", "2024/05/07", "2023-02-29", "2024-04-31", "2024-00-10"}) {
        EXPECT_THROW(ParseMoment(bad, "", kNoon), UsageError) << bad;
    }
    // A time must be exactly two digits, a colon and two digits, with the hour at most 23 and the
    // minute at most 59.
    for (const char* bad : {"9:05", "24:00", "12:60", "1200"}) {
        EXPECT_THROW(ParseMoment("", bad, kNoon), UsageError) << bad;
    }
    // Dates in the right shape that do not exist say why; leap years count.
    struct Impossible {
        const char* date;
        const char* message;
    };
    // The day counts follow the Gregorian rule: a year divisible by 100 is not a leap year unless
    // it is also divisible by 400, so 1900 gets 28 February days and 2000 gets 29. Day 0 is
    // refused with the month's real day count.
    const Impossible impossible[] = {
        {"2024-13-45", "date \"2024-13-45\" does not exist: there is no month 13"},
        {"2024-02-30", "date \"2024-02-30\" does not exist: February 2024 has 29 days"},
        {"2023-02-29", "February 2023 has 28 days"},
        {"1900-02-29", "February 1900 has 28 days"},
        {"2024-06-31", "June 2024 has 30 days"},
        {"2024-01-00", "January 2024 has 31 days"},
    };
    for (const Impossible& c : impossible) {
        try {
            ParseMoment(c.date, "", kNoon);
            ADD_FAILURE() << c.date << " was taken";
        } catch (const UsageError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
    EXPECT_EQ(ParseMoment("2000-02-29", "", kNoon).day, "29") << "2000 is a leap year";
    EXPECT_EQ(ParseMoment("2024-12-31", "23:59", kNoon).minute, "59");
}

TEST(SaleFile, GivesEveryArgumentOfTheExports) {
    // ParseSaleJson builds the same 13-text item layout as ParseItemOption. An item may be an
    // object or a raw list of 13 texts passed through unchanged. In an object, true for flagAA
    // becomes "Y" while a text flag is kept as written, a null amount becomes empty, and "amount"
    // with "slot" 2 fills only index 6. "rateTexts" are taken verbatim.
    const Sale sale = ParseSaleJson(R"({
        "rateTexts": ["1900", "700", "0", "0", "0", "0"], "net": "y",
        "items": [
            {"quantity": "0.5", "shortText": "BRD", "text": "bread", "flagAA": true, "flagAB": "n",
             "amounts": ["250", "", "0", null, "", "", "7", "-3"]},
            {"text": "tea", "amount": 120, "slot": 2},
            ["3", "", "raw", "", "", "1", "2", "3", "4", "5", "6", "7", "8"]
        ],
        "text": "pos 7", "flagC9": true, "flagCA": "no",
        "date": "2024-05-17", "time": "14:30", "minute": "5"
    })", kNoon);
    EXPECT_THAT(sale.rates, ElementsAre("1900", "700", "0", "0", "0", "0"));
    EXPECT_EQ(sale.net, "y");
    ASSERT_EQ(sale.items.size(), 3u);
    // A quantity with an exponent reads alike in every locale.
    EXPECT_THAT(sale.items[0], ElementsAre("5E-1", "BRD", "bread", "Y", "n", "250", "", "0", "", "", "", "7", "-3"));
    EXPECT_THAT(sale.items[1], ElementsAre("", "", "tea", "", "", "", "120", "", "", "", "", "", ""));
    EXPECT_THAT(sale.items[2], ElementsAre("3", "", "raw", "", "", "1", "2", "3", "4", "5", "6", "7", "8"));
    EXPECT_EQ(sale.text, "pos 7");
    EXPECT_EQ(sale.flagC9, "Y");
    EXPECT_EQ(sale.flagCA, "no");
    EXPECT_EQ(sale.moment.year + sale.moment.month + sale.moment.day + sale.moment.hour, "2024051714");
    EXPECT_EQ(sale.moment.minute, "5") << "a raw text overrides the time and is passed unchanged";

    // The "rates" field takes JSON numbers as percentages and converts them to hundredths, as the
    // --rates option does.
    const Sale percent = ParseSaleJson(R"({"rates": [20, 7.7, 0, 0, 0, 0]})", kNoon);
    EXPECT_THAT(percent.rates, ElementsAre("2000", "770", "0", "0", "0", "0"));
}

TEST(SaleFile, RefusesWhatItCannotUseAndSaysWhy) {
    struct Case {
        const char* content;
        const char* refusal;  // what the message says
    };
    // Each refusal is a UsageError that names the field. Item messages count from 1, as the "item
    // 2" case shows. A slot of 4294967297 is refused just like 9, so the value is not cut to 32
    // bits before the range check. An amount of 2.5 is refused both as a JSON number and as the
    // text "2.50".
    const Case cases[] = {
        {"{", "the sale file is not valid JSON"},
        {"[]", "the sale file must be a JSON object"},
        {R"({"item": []})", "the sale file has an unknown field \"item\""},
        {R"({"rates": [20, 0, 0, 0, 0, 0], "rateTexts": ["1","2","3","4","5","6"]})",
         "give either \"rates\" (percent) or \"rateTexts\""},
        {R"({"rates": [20, 10]})", "\"rates\" lacks the rates of slots 3, 4, 5 and 6"},
        {R"({"rates": [1, 2, 3, 4, 5, 6, 7]})", "\"rates\" must be a list of six percentages"},
        {R"({"rates": [20, "x", 0, 0, 0, 0]})", "rate \"x\" is not a percentage"},
        {R"({"rateTexts": ["1"]})", "\"rateTexts\" must be a list of six texts"},
        {R"({"items": [{"text": "a", "amount": 1, "amounts": ["1"]}]})",
         "item 1: give either \"amounts\" or \"amount\" with \"slot\""},
        {R"({"items": [{"text": "a", "amounts": ["1","2","3","4","5","6","7","8","9"]}]})",
         "item 1: \"amounts\" must be a list of at most 8 amounts"},
        {R"({"items": [["1"]]})", "item 1: an argument list needs exactly 13 texts"},
        {R"({"items": [{"txt": "bread"}]})", "item 1 has an unknown field \"txt\""},
        {R"({"items": [{"text": "a", "amount": 1, "slot": 9}]})", "item 1: \"slot\" must be 1 to 8"},
        {R"({"items": [{"text": "a", "amount": 1, "slot": 4294967297}]})", "item 1: \"slot\" must be 1 to 8"},
        {R"({"items": [{"text": "a", "amount": 1, "slot": "2"}]})", "item 1: \"slot\" must be a number 1 to 8"},
        {R"({"flagC9": 3})", "\"flagC9\" must be true, false or a text"},
        {R"({"date": "17.05.2024"})", "date \"17.05.2024\" is not YYYY-MM-DD"},
        {R"({"text": {}})", "\"text\" must be a text or a number"},
        {R"({"year": true})", "\"year\" must be a text or a number"},
        {R"({"items": {}})", "\"items\" must be a list"},
        {R"({"items": [{"text": "a", "amount": "2.50"}]})",
         "item 1 amount \"2.50\" is not a whole number of cents within 32 bits"},
        {R"({"items": [{"text": "a", "amount": 2.5}]})", "item 1 amount \"2.5\" is not a whole number of cents"},
        {R"({"items": [{"text": "a", "amounts": ["1", "x"]}]})", "item 1 slot 2 amount \"x\" is not a whole number"},
        {R"({"items": [{"amount": 1}]})", "item 1 has no \"text\""},
        {R"({"items": [{"text": "a"}]})", "item 1 has no \"amount\" (or \"amounts\", one per slot)"},
        {R"({"items": [{"text": "a", "amount": 1, "quantity": "two"}]})", "quantity \"two\" is not a number"},
        {R"({"items": [{"text": "a", "amount": 2147483648}]})",
         "item 1 amount \"2147483648\" is not a whole number of cents within 32 bits"},
        {R"({"items": [{"text": "a", "amount": 1}, {"text": "b", "amount": -2147483649}]})",
         "item 2 amount \"-2147483649\" is not a whole number of cents within 32 bits"},
    };
    for (const Case& c : cases) {
        try {
            ParseSaleJson(c.content, kNoon);
            ADD_FAILURE() << c.content << " was taken";
        } catch (const UsageError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.refusal)) << c.content;
        }
    }
}

// Bytes from hex text such as "E1 0C D8 02".
Bytes Hex(const std::string& text) {
    Bytes bytes;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // Each non-space position starts a two-character pair that stoi reads in base 16, so "0C"
        // gives 12. A lone last character is read as a single digit, and a pair that is not hex
        // makes stoi throw.
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// The library's own example: rates 19 and 7 %, gross, one item "bread" at 2.50 in slot 1.
constexpr const char* kBreadRequest =
    "zQQgJAUXzgIUMMYEcG9zMccU0QKerI4a0anDx5sDnr4kkhDr9APIAgPS4QzYAiUM2gIEDNsCGQA=";
// The ITL value belonging to the example above; DecodeItemList turns it into the one bread item,
// which ReceiptTotals needs so that its item rows can be matched.
constexpr const char* kBreadItemList = "oAExogVicmVhZLECJQw=";

TEST(SignedRecord, PackedAmountsAndRatesReadBack) {
    // UnpackAmount and UnpackRate read packed numbers out of the signed record. Malformed input
    // gives an empty optional instead of an exception. The longest amount accepted here is nine
    // bytes, and the ten-byte case shows that one byte more is refused.
    EXPECT_EQ(UnpackAmount(Hex("25 0C")), 250);
    EXPECT_EQ(UnpackAmount(Hex("12 0D")), -120);
    EXPECT_EQ(UnpackAmount(Hex("0C")), 0);
    EXPECT_EQ(UnpackAmount(Hex("01 23 45 67 89 01 23 45 6C")), 1234567890123456);
    for (const char* bad : {"", "25 0A", "2A 0C", "25", "01 23 45 67 89 01 23 45 67 0C"}) {
        EXPECT_FALSE(UnpackAmount(Hex(bad)).has_value()) << bad;
    }
    EXPECT_EQ(UnpackRate(Hex("19 00")), 1900);
    EXPECT_EQ(UnpackRate(Hex("05 50")), 550);
    EXPECT_EQ(UnpackRate(Hex("50")), 50) << "0.50 %, its zero pair dropped";
    EXPECT_EQ(UnpackRate(Hex("00")), 0);
    for (const char* bad : {"", "1A 00", "01 00 00"}) EXPECT_FALSE(UnpackRate(Hex(bad)).has_value()) << bad;
}

TEST(SignedRecord, TheSlotTotalsAreTheGroupsOfTheRecord) {
    // SignedSlotTotals walks the groups of the decoded record and returns one entry per slot
    // group, holding the slot, the total and VAT in cents, and the rate in hundredths when the
    // group carries one.
    const std::vector<SignedSlotTotal> bread = SignedSlotTotals(*DecodeBase64(kBreadRequest));
    ASSERT_EQ(bread.size(), 1u);
    EXPECT_EQ(bread[0].slot, 1);
    EXPECT_EQ(bread[0].total, 250);
    EXPECT_EQ(bread[0].vat, 40) << "250 x (1 - 1/1.19), as the library rounded it";
    EXPECT_EQ(bread[0].rateHundredths, 1900);

    // Slot 1: 10.00 with a refund of 2.00, VAT 1.67 at 20 %; slot 2: 5.50, VAT 0.50 at 10 %; a
    // first-generation module's slot 7: -3.00.
    const Bytes groups = Hex("CD 04 20 24 05 17 E1 11 D8 03 01 00 0C D9 02 20 0C DA 02 16 7C DB 02 20 00"
                             " E2 0C D8 02 55 0C DA 02 05 0C DB 02 10 00 E7 04 D8 02 30 0D");
    const std::vector<SignedSlotTotal> totals = SignedSlotTotals(groups);
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals[0].total, 1000);
    EXPECT_EQ(totals[0].vat, 167);
    EXPECT_EQ(totals[0].rateHundredths, 2000);
    EXPECT_EQ(totals[1].slot, 2);
    EXPECT_EQ(totals[1].total, 550);
    EXPECT_EQ(totals[1].vat, 50);
    EXPECT_EQ(totals[2].slot, 7);
    EXPECT_EQ(totals[2].total, -300);
    EXPECT_FALSE(totals[2].rateHundredths.has_value()) << "slot 7 bears no VAT";

    const struct {
        const char* record;
        const char* why;
    } bad[] = {
        {"E1 05 D8 02 25", "runs past its end"},
        {"CD 04 20 24", "runs past its end"},
        {"E1 08 D8 02 25 0C DB 02 19 00", "no packed amount DA"},
        {"E1 08 D8 02 25 0C DA 02 04 0C", "no packed rate DB"},
        {"E1 0C D8 02 2A 0C DA 02 04 0C DB 02 19 00", "no packed amount D8"},
        {"E2 0C D8 02 25 0C DA 02 04 0C DB 02 1F 00", "slot 2 has no packed rate"},
    };
    // Structural faults throw std::runtime_error whose text says what is wrong: either a length
    // that runs past the end of the input, or a slot group that lacks one of its packed elements
    // or has one it cannot read.
    for (const auto& b : bad) {
        try {
            SignedSlotTotals(Hex(b.record));
            ADD_FAILURE() << b.record << " was read";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), HasSubstr(b.why)) << b.record;
        }
    }
}

TEST(ReceiptTotals, TheReceiptShowsTheTotalsAsTheModuleSignedThem) {
    Sale sale;
    sale.rates = {"1900", "700", "0", "0", "0", "0"};
    sale.items = {ParseItemOption("bread:250")};
    const std::string records = "ITL;" + std::string(kBreadItemList) + "\nC7;AAAAA-BBBBB\nREQ;" + kBreadRequest +
                                "\nC4;MOD\x07\nC5;17\nCB;3\n9E;CCCCC-DDDDD-EEEEE\nQR;q\n";
    // RenderReceipt joins the sale as entered with the parsed records. Item rows come from the
    // sale and ITL, the totals per rate from the signed REQ record, and the counters and identity
    // from C5, CB and C4. At 19 % on 250 cents, slot 1 shows 2.50 with VAT 0.40.
    const std::string receipt = RenderReceipt(sale, ParseRecords(records));
    EXPECT_THAT(receipt, HasSubstr("bread"));
    EXPECT_THAT(receipt, HasSubstr("Totals per rate, as the module signed them"));
    EXPECT_THAT(receipt, HasSubstr("  1     19.00 %                2.50           0.40\n"));
    EXPECT_THAT(receipt, HasSubstr("  Total                        2.50           0.40\n"));
    EXPECT_THAT(receipt, HasSubstr("  C5    sale counter              17\n"));
    EXPECT_THAT(receipt, HasSubstr("  CB    signature counter         3\n"));
    EXPECT_THAT(receipt, HasSubstr("  C4    identity                  MOD\\x07\n"))
        << "the module's text cannot reach the terminal raw";
    // The C7 value is shown with its dashes replaced by spaces between the groups.
    EXPECT_THAT(receipt, HasSubstr("AAAAA BBBBB"));
    // FormatCents keeps the sign ahead of the leading zero, so -5 cents prints as -0.05.
    EXPECT_EQ(FormatCents(-5), "-0.05");
    EXPECT_EQ(FormatCents(123456), "1234.56");
    // WrapGroups puts two groups on each line and starts every following line with the given
    // prefix, so three groups become two lines.
    EXPECT_EQ(WrapGroups("AAAAA-BBBBB-CCCCC", 2, ".."), "AAAAA BBBBB\n..CCCCC");

    // Net prices: the gross beside. A second-generation module signs no total of slot 7: the
    // receipt sums it from the items and says so.
    sale.net = "Y";
    sale.items.push_back(ParseItemOption("deposit:0"));
    // Index 11 is the seventh amount place (the sale-file test puts amounts[6] there), so these 40
    // cents belong to slot 7.
    sale.items.back()[11] = "40";
    const std::string net = RenderReceipt(sale, ParseRecords(records));
    // With net prices the receipt adds a gross column: 2.50 net plus 0.40 VAT gives 2.90. Slot 7
    // adds 0.40 with no VAT, so the grand total is 2.90 + 0.40 = 3.30 gross.
    EXPECT_THAT(net, HasSubstr("  1     19.00 %                2.50           0.40           2.90\n"));
    EXPECT_THAT(net, HasSubstr("  7     not signed             0.40           0.00           0.40\n"));
    EXPECT_THAT(net, HasSubstr("  Total                        2.90           0.40           3.30\n"));
    EXPECT_THAT(net, HasSubstr("this module signs no total of slots 7 and 8"));

    // An REQ whose first element claims more bytes than it holds replaces the whole totals section
    // with a note giving the decoder's reason.
    const std::string unreadable = RenderReceipt(sale, ParseRecords("ITL;" + std::string(kBreadItemList) + "\nREQ;4QU=\n"));
    EXPECT_THAT(unreadable, HasSubstr("The signed record (REQ) could not be read (the request's element at byte 0 "
                                      "runs past its end): no totals."));
}

TEST(ItemList, DecodesTheItemsAsTheModuleSignedThem) {
    // The library's own example: one item "bread" with the quantity 1 and 2.50 in slot 1.
    const std::vector<SignedItem> bread = DecodeItemList("oAExogVicmVhZLECJQw=");
    ASSERT_EQ(bread.size(), 1u);
    EXPECT_EQ(bread[0].quantity, "1");
    EXPECT_EQ(bread[0].text, "bread");
    EXPECT_FALSE(bread[0].shortText.has_value());

    const std::vector<SignedItem> items = DecodeItemList(kFourItemList);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, std::string(16, 'a'));
    EXPECT_EQ(items[1].shortText, "br") << "flags and amounts between items are skipped";
    EXPECT_EQ(items[1].text, "br##tchenmitk##s");
    EXPECT_EQ(items[2].quantity, "1234567.654321");
    EXPECT_EQ(items[3].text, "bread");
    EXPECT_TRUE(DecodeItemList("").empty()) << "a sale without items";

    // Truncated data, an element of the wrong kind and text that is not base64 all throw
    // std::runtime_error; only an empty value stands for a sale with no items.
    for (const char* bad : {"oAExog==", "oAExogVicmU=", "ogFh", "not base64"}) {
        EXPECT_THROW(DecodeItemList(bad), std::runtime_error) << bad;
    }
}

TEST(ReceiptItems, ColumnsHoldWithLongAndUtf8NamesAndLongQuantities) {
    Sale sale;
    sale.rates = {"2000", "1000", "0", "0", "0", "0"};
    // Widths are counted in code points through CodePoints, not in bytes, so the two umlauts must
    // not shift the later columns.
    sale.items = {ParseItemOption(std::string(60, 'A') + ":350"), ParseItemOption("Br\xC3\xB6tchen mit K\xC3\xA4se:129:2:2"),
                  ParseItemOption("Milk:100:1:1234567.654321"), ParseItemOption("bread:5")};
    sale.items[1][1] = "BR";
    const std::string receipt = RenderReceipt(sale, ParseRecords("ITL;" + std::string(kFourItemList) + "\n"));
    const std::vector<std::string> lines = Lines(receipt);
    size_t header = 0;
    while (header < lines.size() && lines[header].rfind("  Qty", 0) != 0) ++header;
    ASSERT_LT(header + 4, lines.size()) << receipt;
    const std::vector<std::string> heading = CodePoints(lines[header]);
    // columnOf returns a title's start position, in code points, within the heading; the row cells
    // are then cut between these positions.
    const auto columnOf = [&](const std::string& title) {
        for (size_t i = 0; i + title.size() <= heading.size(); ++i) {
            if (Cell(heading, i, i + title.size()) == title) return i;
        }
        ADD_FAILURE() << "no column " << title;
        return size_t{0};
    };
    const size_t item = columnOf("Item"), signedAs = columnOf("Signed as"), slot = columnOf("Slot");
    struct Expected {
        std::string quantity, name, signedText;
    };
    // A 60-character name is cut to 28 characters plus an ellipsis, and the long quantity to seven
    // digits plus one.
    const Expected expected[] = {
        {"1", std::string(28, 'A') + "\u2026", std::string(16, 'a')},
        {"2", "Br\xC3\xB6tchen mit K\xC3\xA4se", "br##tchenmitk##s"},
        {"1234567\u2026", "Milk", "milk"},
        {"1", "bread", ""},  // signed as given: nothing beside it
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const std::vector<std::string> points = CodePoints(lines[header + 1 + i]);
        EXPECT_EQ(points.size(), heading.size()) << "the amounts end in one column: " << lines[header + 1 + i];
        EXPECT_EQ(Cell(points, 2, item), expected[i].quantity);
        EXPECT_EQ(Cell(points, item, signedAs), expected[i].name);
        EXPECT_EQ(points[signedAs - 1], " ") << "a gap before the next column";
        EXPECT_EQ(Cell(points, signedAs, slot), expected[i].signedText);
        // The second item was given slot 2; the others take slot 1 by default.
        EXPECT_EQ(Cell(points, slot, slot + 1), i == 1 ? "2" : "1");
    }
    // Every line of the receipt, not only the table, must fit within 80 code points.
    for (const std::string& line : lines) EXPECT_LE(CodePoints(line).size(), 80u) << line;
    EXPECT_THAT(receipt, HasSubstr("Signed as: the item's text as the module signed it"));

    // An item list that does not match the sale: no guess.
    const std::string unmatched = RenderReceipt(sale, ParseRecords("ITL;oAExogVicmVhZLECJQw=\n"));
    EXPECT_THAT(unmatched, HasSubstr("The signed item list (ITL) could not be read (it holds 1 items, the sale 4)"));
    const std::vector<std::string> unmatchedLines = Lines(unmatched);
    EXPECT_EQ(Cell(CodePoints(unmatchedLines[header + 1]), signedAs, slot), "?");
}

TEST(ResultTexts, SayTheCodeItsNameAndWhatToDo) {
    // DescribeResult gives the code, its symbolic name in parentheses when it has one, and what to
    // do.
    EXPECT_THAT(DescribeResult(260), HasSubstr("260 (RC_OUTPUT_BUFFER)"));
    EXPECT_THAT(DescribeResult(260), HasSubstr("SET_OUTPUT_SIZE"));
    EXPECT_THAT(DescribeResult(257), HasSubstr("LOAD_INTERFACE"));
    // 27264 is 0x6A80 and is described as the status word 6A 80; ResultName returns an empty text
    // for such a code.
    EXPECT_THAT(DescribeResult(27264), HasSubstr("status word 6A 80"));
    EXPECT_THAT(DescribeResult(0x6D00), HasSubstr("instruction not supported"));
    EXPECT_THAT(DescribeResult(4), HasSubstr("removed"));
    EXPECT_THAT(DescribeResult(4), Not(HasSubstr("try again"))) << "the module may have executed the command";
    EXPECT_THAT(DescribeResult(-7), HasSubstr("reader driver"));
    EXPECT_EQ(ResultName(274), "RC_CONVERSION_FAILED");
    EXPECT_EQ(ResultName(27264), "");
}

TEST(ResultTexts, TheProjectsOwnDriversResultsAreExplained) {
    const struct {
        int32_t code;
        const char* driver;
        const char* says;
    } cases[] = {
        {5, "velmora_pcsc", "insert the card"},
        {5, "/opt/velmora/velmora_pcsc", "insert the card"},
        {1, "velmora_pcsc", "no PC/SC service"},
        {6, "velmora_pcsc", "VELMORA_PCSC_READER"},
        {-2146435043, "velmora_pcsc", "PC/SC error"},
        {1, "build/bin/qorsim", "state folder is in use"},
        {5, "qorsim", "a result of the reader driver, passed on unchanged"},
        {5, "", "a result of the reader driver, passed on unchanged"},
        {4, "velmora_pcsc", "removed"},
        {260, "velmora_pcsc", "RC_OUTPUT_BUFFER"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(DescribeResult(c.code, c.driver), HasSubstr(c.says)) << c.code << " " << c.driver;
    }
}

TEST(CommandLineOptions, BelongToTheirCommands) {
    // Global options may come before the command. A value can follow as a separate argument or
    // after "=", and Values collects a repeated option in order.
    const CommandLine line = ParseCommandLine({"--driver", "x", "sale", "--item", "a:1", "--item=b:2", "--net"});
    EXPECT_EQ(line.command, "sale");
    EXPECT_EQ(line.Value("driver"), "x");
    EXPECT_THAT(line.Values("item"), ElementsAre("a:1", "b:2"));
    EXPECT_TRUE(line.Has("net"));
    const CommandLine version = ParseCommandLine({"--version"});
    EXPECT_TRUE(version.Has("version"));
    EXPECT_EQ(version.command, "");
    const CommandLine verify = ParseCommandLine({"verify", "sale.txt", "--certificate", "c.pem", "--json"});
    EXPECT_THAT(verify.arguments, ElementsAre("sale.txt"));
    EXPECT_EQ(verify.Value("certificate"), "c.pem");
    EXPECT_THAT(ParseCommandLine({"verify", "-"}).arguments, ElementsAre("-")) << "standard input";
    // The refusals cover: no command, an unknown command or option, an option belonging to another
    // command, a missing value, a value given to a flag, a repeated single-value option,
    // conflicting options, extra positional arguments, and a help topic that is not a command.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {}, {"bogus"}, {"info", "--bogus"}, {"info", "--rates", "20"}, {"sale", "--text"},
             {"sale", "--net=yes"}, {"info", "extra"}, {"report", "--date", "a", "--date", "b"},
             {"info", "--json", "--records"}, {"sale", "--qr-light", "--no-qr"}, {"info", "--qr-light"},
             {"verify", "a", "b"}, {"verify", "--driver", "qorsim"}, {"verify", "--records"},
             {"info", "--certificate", "c.pem"}, {"help", "bogus"}, {"help", "sale", "info"}, {"-x"}}) {
        EXPECT_THROW(ParseCommandLine(bad), UsageError) << (bad.empty() ? "" : bad.back());
    }
    try {
        ParseCommandLine({"verify", "--library", "x"});
        ADD_FAILURE() << "--library for verify";
    } catch (const UsageError& error) {
        // Refusing --library for verify explains why the option cannot apply there, not merely
        // that it is unknown.
        EXPECT_THAT(error.what(), HasSubstr("does not apply to the command verify (it loads neither the library"));
    }
}

TEST(CommandLineOptions, HelpComesAsAnOptionOrACommandForOneCommandOrAll) {
    struct Case {
        std::vector<std::string> arguments;
        const char* topic;  // "" for the whole help
    };
    // The help topic is either the command named after "help" or the command that the help option
    // follows; "help --help" falls back to the whole help.
    const Case cases[] = {
        {{"--help"}, ""},         {{"-h"}, ""},         {{"help"}, ""},
        {{"help", "sale"}, "sale"}, {{"sale", "--help"}, "sale"}, {{"sale", "-h"}, "sale"},
        {{"--help", "verify"}, "verify"}, {{"help", "--help"}, ""},
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_TRUE(line.AsksForHelp()) << c.arguments.front();
        EXPECT_EQ(line.HelpTopic(), c.topic) << c.arguments.front();
    }
    EXPECT_FALSE(ParseCommandLine({"info"}).AsksForHelp());
    // AsksForJson scans the raw arguments, so it gives an answer even where ParseCommandLine would
    // refuse them, as "--bogus" shows. A "json" that is the value of --text does not count.
    EXPECT_TRUE(AsksForJson({"sale", "--bogus", "--json"}));
    EXPECT_FALSE(AsksForJson({"sale", "--text", "json"}));
}

TEST(DriverLoad, TheLoadersReasonAndTheFilesTriedAreSaid) {
    // A DriverSearch holds the resolved file, the folders searched, and each file tried paired
    // with the loader's message. When a message exists, it is passed on; when it is empty, the
    // text says the file loads for this program.
    DriverSearch withFolder{"/opt/pos/reader.so", {}, {{"/opt/pos/reader.so", "/opt/pos/reader.so: invalid ELF header"}}};
    EXPECT_THAT(ExplainDriverLoadFailure("/opt/pos/reader", withFolder, "/usr/bin/", false, "qorsim,velmora_pcsc"),
                ElementsAre("the system's loader cannot load /opt/pos/reader.so: /opt/pos/reader.so: invalid ELF header"));
    DriverSearch loads{"/opt/pos/reader.so", {}, {{"/opt/pos/reader.so", ""}}};
    EXPECT_THAT(ExplainDriverLoadFailure("/opt/pos/reader", loads, "/usr/bin/", false, "")[0],
                HasSubstr("loads when this program loads it"));

    // A bare name in none of the library's folders; this project's own drivers say more.
    const DriverSearch nowhere{"velmora_pcsc.so", {"/build/bin/velmora", "/usr/lib"}, {}};
    const std::vector<std::string> notBuilt =
        ExplainDriverLoadFailure("velmora_pcsc", nowhere, "/build/bin/", true, "qorsim,velmora_pcsc");
    ASSERT_EQ(notBuilt.size(), 2u);
    EXPECT_EQ(notBuilt[0], "no folder the library searches holds velmora_pcsc.so: /build/bin/velmora, /usr/lib");
    EXPECT_EQ(notBuilt[1], "velmora_pcsc, the PC/SC reader driver, was not built: velmora_pcsc.so is not beside "
                           "velmora in /build/bin/; build it with: cmake --build /build --target velmora_pcsc");
    // A project driver missing from the built list is said to be switched off in the
    // configuration, rather than given a build command.
    EXPECT_THAT(ExplainDriverLoadFailure("velmora_pcsc", nowhere, "/build/bin/", true, "qorsim")[1],
                HasSubstr("was not built: this velmora was configured without it (-DVELMORA_PCSC=ON"));
    EXPECT_THAT(ExplainDriverLoadFailure("qorsim", nowhere, "/usr/bin/", false, "qorsim,velmora_pcsc")[1],
                HasSubstr("qorsim, the module emulator, is not installed: it comes with the package velmora-tools"));
    EXPECT_EQ(ExplainDriverLoadFailure("acme", nowhere, "/build/bin/", true, "qorsim,velmora_pcsc").size(), 1u)
        << "another maker's driver: only where it was looked for";
    EXPECT_THAT(std::string(BuiltDrivers()), HasSubstr("qorsim"));
}

TEST(DriverLoad, TheDebugHintNamesTheDriverInUse) {
    // DebugHint names the driver by its base name, cutting at either path separator, and adds what
    // that driver does with the log; only the emulator's hint mentions standard error.
    EXPECT_EQ(DebugHint("/build/bin/qorsim"),
              "--debug asks the reader driver qorsim to log its exchanges (the emulator writes them to standard error)");
    EXPECT_THAT(DebugHint("velmora_pcsc"), HasSubstr("reader driver velmora_pcsc to log its exchanges (velmora_pcsc"));
    EXPECT_THAT(DebugHint("C:\\pos\\acme"), HasSubstr("reader driver acme to log its exchanges (what it does"));
    EXPECT_THAT(DebugHint("/opt/acme"), Not(HasSubstr("emulator")));
}

TEST(FailureReport, OneJsonObjectSaysWhatFailedAndWhatTheSaleDid) {
    Failure lost;
    lost.status = ExitStatus::CountedAnswerLost;
    lost.result = 4;
    lost.exportName = "QOR_TRANSACTION";
    lost.meaning = DescribeResult(4);
    lost.sale = true;
    lost.counted = true;
    lost.outcome = "the module counted this sale";
    lost.counterBefore = "6";
    lost.counterAfter = "7";
    // FailureJson writes one object on one line. "counted" and the counters become JSON null when
    // unknown, and "counted" is left out entirely when the failure was not a sale. exitStatus and
    // exitClass both come from the ExitStatus.
    const std::string line = FailureJson(lost);
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line";
    const nlohmann::json object = nlohmann::json::parse(line);
    EXPECT_EQ(object.at("result"), 4);
    EXPECT_EQ(object.at("name"), "");
    EXPECT_THAT(object.at("meaning").get<std::string>(), HasSubstr("removed"));
    EXPECT_EQ(object.at("export"), "QOR_TRANSACTION");
    EXPECT_EQ(object.at("counted"), true);
    EXPECT_EQ(object.at("counterBefore"), "6");
    EXPECT_EQ(object.at("counterAfter"), "7");
    EXPECT_EQ(object.at("exitStatus"), 5);
    EXPECT_EQ(object.at("exitClass"), "counted-answer-lost");
    EXPECT_TRUE(object.at("records").is_array());

    Failure unknown = lost;
    unknown.counted = std::nullopt;
    unknown.counterAfter = std::nullopt;
    unknown.status = ExitStatus::OutcomeUnknown;
    const nlohmann::json unknownObject = nlohmann::json::parse(FailureJson(unknown));
    EXPECT_TRUE(unknownObject.at("counted").is_null());
    EXPECT_TRUE(unknownObject.at("counterAfter").is_null());
    EXPECT_EQ(unknownObject.at("exitClass"), "outcome-unknown");

    Failure info;
    info.result = 265;
    info.name = "RC_BAD_RESPONSE";
    info.records = {{"REQ", "zQ=="}};
    const nlohmann::json infoObject = nlohmann::json::parse(FailureJson(info));
    EXPECT_FALSE(infoObject.contains("counted")) << "only a sale is counted";
    // A Failure that sets no status reports exit status 1.
    EXPECT_EQ(infoObject.at("exitStatus"), 1);
    EXPECT_EQ(infoObject.at("records")[0].at("tag"), "REQ");
    EXPECT_TRUE(nlohmann::json::parse(FailureJson(Failure{})).at("result").is_null()) << "no export failed";
}

TEST(VerifyInput, EveryFormOfASalesRecordsIsRead) {
    const std::string records = "ITL;oA==\nREQ;zQ==\nRES;xA==\nQR;zcQ=\n";
    // ReadSales accepts a records text with LF or CR LF lines, a JSON array of tag and value
    // objects, a bare QR text stored under QR, or a journal. It returns one SaleRecords per sale
    // found.
    ASSERT_EQ(ReadSales(records).size(), 1u);
    EXPECT_EQ(FindRecord(ReadSales(records)[0].records, "REQ"), "zQ==");
    EXPECT_EQ(FindRecord(ReadSales("REQ;zQ==\r\nRES;xA==\r\n")[0].records, "REQ"), "zQ==") << "saved with CR LF";
    const std::string json = R"([{"tag": "REQ", "value": "zQ=="}, {"tag": "RES", "value": "xA=="}])";
    EXPECT_EQ(FindRecord(ReadSales(json)[0].records, "RES"), "xA==");
    const std::string qr = "  zQQgJAUXzgIUMMY-_A==\n";
    EXPECT_EQ(FindRecord(ReadSales(qr)[0].records, "QR"), "zQQgJAUXzgIUMMY-_A==") << "the QR text alone, trimmed";
    // A journal: its signed sales, by line; pending lines and failed sales are passed over.
    const std::string journal = R"({"pending":"a","sale":{}})" "\n"
                                R"({"completes":"a","result":0,"records":[{"tag":"C5","value":"1"}]})" "\n"
                                R"({"completes":"b","result":4,"counted":true,"records":[]})" "\n"
                                R"({"completes":"c","result":0,"records":[{"tag":"C5","value":"3"}]})" "\n";
    const std::vector<SaleRecords> sales = ReadSales(journal);
    ASSERT_EQ(sales.size(), 2u);
    EXPECT_EQ(sales[0].where, "line 2");
    EXPECT_EQ(FindRecord(sales[1].records, "C5"), "3");
    EXPECT_EQ(ReadSales(R"({"completes":"a","result":0,"records":[{"tag":"C5","value":"1"}]})").size(), 1u)
        << "one journal line";

    const struct {
        std::string text;
        const char* why;
    } bad[] = {
        {"", "empty"},
        {"not a sale at all", "neither a sale's records"},
        {R"({"result":4,"records":[]})", "a failed sale's outcome (result 4)"},
        {R"({"pending":"a"})" "\n" R"({"reported":"a"})" "\n", "the journal holds no signed sale"},
        {R"([{"tag": 1}])", "holds no sale's records"},
    };
    // Each input must fail with a UsageError that says why: empty, unrecognised, a failed outcome,
    // a journal with no signed sale, or JSON entries without text tags.
    for (const auto& b : bad) {
        try {
            ReadSales(b.text);
            ADD_FAILURE() << b.text << " was read";
        } catch (const UsageError& error) {
            EXPECT_THAT(error.what(), HasSubstr(b.why)) << b.text;
        }
    }
    const std::string der = "\x30\x03\x02\x01\x01";
    // CertificateOfFile takes DER bytes as they are, finds a PEM block even after leading text,
    // and refuses a PEM body that is not base64.
    EXPECT_EQ(CertificateOfFile(der, "c.der"), Bytes(der.begin(), der.end()));
    EXPECT_EQ(CertificateOfFile("x\n" + PemText("MAMCAQE=", "CERTIFICATE"), "c.pem"), Bytes(der.begin(), der.end()));
    EXPECT_THROW(CertificateOfFile("-----BEGIN CERTIFICATE-----\n!!\n-----END CERTIFICATE-----\n", "c.pem"),
                 UsageError);
}

std::string FileText(const std::string& path) {
    // Binary mode keeps the bytes exactly as stored, so no line-ending translation happens on
    // Windows.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(OutputFiles, TheCheckWritesNothingAndLeavesNoFileBehind) {
    // WhyNotWritable returns a reason when a path cannot be written and an empty optional
    // otherwise. It must leave no trace: an existing file keeps its bytes, and a probe file made
    // for a new path is deleted again.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("velmora-output-files-" + std::to_string(ProcessId()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string existing = (folder / "journal").string();
    std::ofstream(existing, std::ios::binary) << "kept\n";
    const std::string fresh = (folder / "receipt.png").string();
#ifndef _WIN32
    const std::string pipe = (folder / "pipe").string();
    // The FIFO gets owner read and write; the test stops here if the system cannot make one.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
#endif

    EXPECT_FALSE(WhyNotWritable(existing).has_value());
    EXPECT_EQ(FileText(existing), "kept\n") << "an existing file is neither truncated nor changed";
    EXPECT_FALSE(WhyNotWritable(fresh).has_value());
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "the probe's file is removed again";

    struct Case {
        std::string path;
        const char* reason;
    };
    // The expected reasons are: the parent folder is missing, the path is a folder, the path lies
    // under a regular file (where the system's own "Not a directory" text is kept), and the name
    // is empty.
    const Case cases[] = {
        {(folder / "missing" / "receipt.png").string(), "its folder"},
        {folder.string(), "it is a folder"},
#ifndef _WIN32
        {existing + "/receipt.png", "Not a directory"},
        {pipe, ""},  // no reader: refused at once instead of waiting for one
#endif
        {"", "no file name"},
    };
    for (const Case& c : cases) {
        const auto reason = WhyNotWritable(c.path);
        ASSERT_TRUE(reason.has_value()) << c.path;
        EXPECT_THAT(*reason, HasSubstr(c.reason)) << c.path;
    }
#ifndef _WIN32
    if (geteuid() != 0) {  // root writes whatever the mode says
        // A read-only file must be reported as unwritable, and a folder with read and execute
        // rights only must stop a new file from being created in it.
        std::filesystem::permissions(existing, std::filesystem::perms::owner_read);
        EXPECT_TRUE(WhyNotWritable(existing).has_value()) << "a read-only file";
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_TRUE(WhyNotWritable(fresh).has_value()) << "a read-only folder";
        // Owner rights are restored so that the remove_all below can delete the folder's contents.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
#endif
    // RequireWritable turns the same check into a UsageError.
    EXPECT_THROW(RequireWritable("qr-png", folder.string()), UsageError);
    std::filesystem::remove_all(folder);
}

TEST(SaleOutcome, TheSaleCounterTellsWhetherTheModuleCountedTheSale) {
    // A CounterReading holds a result code, the module's version text and the C5 counter as text.
    const CounterReading before{0, "QORSIM T.2.0", "6"};
    struct Case {
        CounterReading after;
        bool sharedReader;
        std::optional<bool> counted;
        const char* message;
    };
    // JudgeSaleOutcome compares the counter before and after a failed sale. An increase of exactly
    // one on version T.2.0 means counted, and no change means not counted. Anything else leaves
    // the outcome unknown: a failed reread, a jump such as 6 to 9, a decrease, a non-number,
    // another version, or an increase on a shared reader.
    const Case cases[] = {
        {{0, "QORSIM T.2.0", "7"}, false, true,
         "the module counted this sale (sale counter 6 -> 7) but its answer was lost: do not sign it again"},
        {{0, "QORSIM T.2.0", "6"}, false, false, "the module did not count this sale (sale counter still 6): it is safe"},
        {{4, "", ""}, false, std::nullopt, "unknown (reading the sale counter again failed: QOR_INFORMATION returned 4"},
        {{0, "QORSIM T.2.0", "9"}, false, std::nullopt, "unknown (sale counter 6 -> 9: another host"},
        {{0, "QORSIM T.2.0", "5"}, false, std::nullopt, "unknown (sale counter 6 -> 5"},
        {{0, "QORSIM T.2.0", "x7"}, false, std::nullopt, "unknown (the module answered with version"},
        {{0, "QORSIM T.1.1", "7"}, false, std::nullopt, "unknown (the module answered with version \"QORSIM T.1.1\""},
        // Another program on a shared reader may have signed in between.
        {{0, "QORSIM T.2.0", "7"}, true, std::nullopt,
         "unknown (sale counter 6 -> 7, but the reader is shared with other programs (VELMORA_PCSC_SHARED=1)"},
        {{0, "QORSIM T.2.0", "6"}, true, false, "the module did not count this sale (sale counter still 6)"},
    };
    for (const Case& c : cases) {
        const SaleOutcome outcome = JudgeSaleOutcome(before, c.after, c.sharedReader);
        EXPECT_EQ(outcome.counted, c.counted) << c.message;
        EXPECT_THAT(outcome.message, HasSubstr(c.message));
        // Whenever counted is true or unknown, the message warns against signing again; only a
        // certain "not counted" leaves the warning out.
        if (outcome.counted != false) {
            EXPECT_THAT(outcome.message, HasSubstr("do not sign it again"));
        }
    }
    // Only the emulator's C5 is known to count sales.
    const SaleOutcome other = JudgeSaleOutcome({0, "QOR R.3.0", "6"}, {0, "QOR R.3.0", "6"}, false);
    EXPECT_EQ(other.counted, std::nullopt);
    EXPECT_THAT(other.message, HasSubstr("\"QOR R.3.0\" is not the emulator's"));
    EXPECT_THAT(other.message, HasSubstr("velmora report"));
}

TEST(SaleOutcome, OnlyVelmoraPcscWithTheSettingOneSharesTheReader) {
    struct Case {
        const char* driver;
        const char* setting;
        bool shared;
    };
    // SharesTheReader is true only when the driver's base name is velmora_pcsc in any letter case
    // and the setting is exactly "1". A null setting stands for an unset variable, and neither a
    // folder of that name nor a longer base name counts.
    const Case cases[] = {
        {"velmora_pcsc", "1", true},           {"/opt/pos/velmora_pcsc", "1", true},
        {"C:\\pos\\VELMORA_PCSC", "1", true},  {"velmora_pcsc", "0", false},
        {"velmora_pcsc", "", false},           {"velmora_pcsc", nullptr, false},
        {"velmora_pcsc", "yes", false},        {"/opt/pos/qorsim", "1", false},
        {"/opt/velmora_pcsc/other", "1", false}, {"velmora_pcsc2", "1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SharesTheReader(c.driver, c.setting), c.shared)
            << c.driver << " " << (c.setting != nullptr ? c.setting : "(unset)");
    }
}

TEST(Journal, OneJsonLinePerOutcome) {
    // The JournalEntry fields here are: seconds since the epoch, driver, result, export, counted,
    // records, and the id of the sale the line completes.
    JournalEntry signedSale{1715947800, "qorsim", 0, "", std::nullopt, {{"C5", "7"}, {"9E", "AB\nCD"}, {"C4", "caf\xE9"}},
                            ""};
    const std::string line = JournalLine(signedSale);
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line, even when a value holds a line feed";
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(line);
    // Keys keep a fixed order (time in UTC, driver, result, records), and the line feed inside a
    // value is escaped, so the entry stays on one line.
    EXPECT_EQ(parsed.dump(), R"({"time":"2024-05-17T12:10:00Z","driver":"qorsim","result":0,"records":[)"
                             R"({"tag":"C5","value":"7"},{"tag":"9E","value":"AB\nCD"},{"tag":"C4","value":"caf)"
                             "\xC3\xA9"  // the byte E9 taken as Latin-1
                             R"("}]})");

    // A failed sale's line alone records it: the sale as sent and the counters read around it.
    Sale sale;
    sale.items = {{"2", "", "Milk", "", "", "", "129", "", "", "", "", "", ""}};
    sale.moment = {"2024", "05", "17", "14", "30"};
    JournalEntry lost{1715947800, "qorsim", 4, "QOR_TRANSACTION", true, {}, "00000000000000ab"};
    // The sale is embedded with its defaults filled in: six "0" rates, net "N", the default text,
    // and both flags "N".
    lost.sale = &sale;
    lost.counterBefore = "6";
    lost.counterAfter = "7";
    EXPECT_EQ(JournalLine(lost), R"({"time":"2024-05-17T12:10:00Z","driver":"qorsim","completes":"00000000000000ab",)"
                                 R"("result":4,"export":"QOR_TRANSACTION","counted":true,"counterBefore":"6",)"
                                 R"("counterAfter":"7","sale":{"rates":["0","0","0","0","0","0"],"net":"N","items":)"
                                 R"([["2","","Milk","","","","129","","","","","",""]],"year":"2024","month":"05",)"
                                 R"("day":"17","hour":"14","minute":"30","text":"velmora","flagC9":"N","flagCA":"N"},)"
                                 R"("records":[]})"
                                 "\n");
    // Without counters or a known outcome, those keys are still written, as null.
    const JournalEntry unknown{1715947800, "qorsim", 4, "QOR_TRANSACTION", std::nullopt, {}, ""};
    const nlohmann::json unknownLine = nlohmann::json::parse(JournalLine(unknown));
    EXPECT_TRUE(unknownLine.at("counted").is_null());
    EXPECT_TRUE(unknownLine.at("counterBefore").is_null()) << "not read";
    EXPECT_TRUE(unknownLine.at("counterAfter").is_null()) << "the read after the failure failed";
    // Epoch zero and a leap-day timestamp check the UTC conversion at its edges.
    EXPECT_EQ(JournalLine({0, "", 0, "", std::nullopt, {}, ""}).substr(0, 30), R"({"time":"1970-01-01T00:00:00Z")");
    EXPECT_EQ(JournalLine({951825599, "", 0, "", std::nullopt, {}, ""}).substr(0, 30),
              R"({"time":"2000-02-29T11:59:59Z")") << "a leap day";
}

TEST(Journal, APendingLineHoldsTheSaleAsSent) {
    Sale sale;
    sale.rates = {"2000", "1000", "0", "0", "0", "0"};
    sale.items = {{"2", "", "Br\xF6tchen", "", "", "", "129", "", "", "", "", "", ""}};
    sale.moment = {"2024", "05", "17", "14", "30"};
    sale.text = "pos1";
    sale.flagC9 = "Y";
    // PendingLine records a sale in flight: its id, its live slot, the counter read before, and
    // the whole sale. The Latin-1 byte 0xF6 in the item text is written as UTF-8.
    const std::string line = PendingLine({"00000000000000ab", 42, 1715947800, "qorsim", "6", sale});
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line, R"({"time":"2024-05-17T12:10:00Z","driver":"qorsim","pending":"00000000000000ab","liveSlot":42,)"
                    R"("counterBefore":"6","sale":{"rates":["2000","1000","0","0","0","0"],"net":"N","items":[)"
                    R"(["2","","Br)" "\xC3\xB6" R"(tchen","","","","129","","","","","",""]],"year":"2024","month":"05",)"
                    R"("day":"17","hour":"14","minute":"30","text":"pos1","flagC9":"Y","flagCA":"N"}})"
                    "\n");
    // ReportedLine marks an id as already reported, so that later scans skip it.
    EXPECT_EQ(ReportedLine(1715947800, "00000000000000ab"),
              R"({"time":"2024-05-17T12:10:00Z","reported":"00000000000000ab"})"
              "\n");
    // NewSaleId gives 16 lowercase hex digits that differ from call to call; NewLiveSlot stays
    // below 2^30.
    const std::string id = NewSaleId();
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_NE(NewSaleId(), NewSaleId());
    EXPECT_LT(NewLiveSlot(), 1u << 30);
}

TEST(Journal, UnfinishedSalesArePendingLinesWithoutAnOutcomeOrAReport) {
    const std::string lines =
        R"({"pending":"a","time":"T1","counterBefore":"1","liveSlot":7})" "\n"
        R"({"pending":"b","time":"T2","counterBefore":"2","liveSlot":8})" "\n"
        "not json at all\n"
        R"({"completes":"a","result":0})" "\n"
        R"({"pending":"c","time":"T3","counterBefore":"3","liveSlot":4294967296})" "\n"
        R"({"reported":"b"})" "\n"
        R"(["pending","d"])" "\n"
        R"({"pending":"e","time":"T5","counterBefore":"5"})" "\n"
        R"({"completes":"zz","result":4})" "\n"
        R"({"pending":"f","tim)";  // torn
    // FindUnfinishedSales keeps pending lines with neither a completes line nor a reported line
    // for the same id. Of a to f, a is completed, b is reported, d is an array and f is torn,
    // which leaves c and e. The value 4294967296 is 2^32, so c's slot reads as 0; e has no slot.
    const std::vector<UnfinishedSale> unfinished = FindUnfinishedSales(lines, true);
    ASSERT_EQ(unfinished.size(), 2u);
    EXPECT_EQ(unfinished[0].id, "c");
    EXPECT_EQ(unfinished[0].time, "T3");
    EXPECT_EQ(unfinished[0].counterBefore, "3");
    EXPECT_EQ(unfinished[0].liveSlot, 0u) << "a slot beyond 32 bits is none";
    EXPECT_EQ(unfinished[1].id, "e");

    // A window that starts inside a line skips it.
    const std::string window = R"(ding":"x","time":"T0"})" "\n" R"({"pending":"y","liveSlot":3})" "\n";
    // With false the text may begin mid-line, so its first partial line is dropped even though it
    // looks like a pending entry.
    ASSERT_EQ(FindUnfinishedSales(window, false).size(), 1u);
    EXPECT_EQ(FindUnfinishedSales(window, false)[0].liveSlot, 3u);
    EXPECT_TRUE(FindUnfinishedSales("", true).empty());
}

// A fresh folder for one test's files, removed at its end.
class JournalFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so tests and parallel runs never
        // share a journal; leftovers are removed first.
        folder_ = std::filesystem::temp_directory_path() /
                  ("velmora-journal-" + std::to_string(ProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // Only the path is chosen here; JournalFile creates the file on first open.
        path_ = (folder_ / "sales.jsonl").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
    std::string path_;
};

TEST_F(JournalFileTest, LinesAreAppendedAndATornLineIsNotContinued) {
    {
        // JournalFile opens or creates the file for appending. When the file does not end in a
        // line feed, AppendJournalLine writes one first, so a torn line is never continued.
        JournalFile journal(path_);
        AppendJournalLine(journal, "{\"a\":1}\n");
        AppendJournalLine(journal, "{\"b\":2}\n");
    }
    EXPECT_EQ(FileText(path_), "{\"a\":1}\n{\"b\":2}\n");
    // A line torn by a crash: the next line starts on a line of its own.
    std::ofstream(path_, std::ios::binary | std::ios::app) << "{\"c\":";
    JournalFile journal(path_);
    AppendJournalLine(journal, "{\"d\":4}\n");
    EXPECT_EQ(FileText(path_), "{\"a\":1}\n{\"b\":2}\n{\"c\":\n{\"d\":4}\n");
    // Read(offset, length) returns raw file bytes: from offset 2, five bytes give a":1}. Size is
    // the file's byte length.
    EXPECT_EQ(journal.Read(2, 5), "a\":1}");
    EXPECT_EQ(journal.Size(), FileText(path_).size());
    try {
        JournalFile missing((folder_ / "missing" / "sales.jsonl").string());
        ADD_FAILURE() << "a journal in a missing folder";
    } catch (const JournalOpenFailure& failure) {
        // A missing folder raises JournalOpenFailure with Refused false, which sets it apart from
        // a path that exists but is refused.
        EXPECT_FALSE(failure.Refused());
        EXPECT_THAT(failure.what(), HasSubstr("its folder "));
        EXPECT_THAT(failure.what(), HasSubstr(" does not exist"));
    }
}

TEST_F(JournalFileTest, AnUnfinishedSaleIsReportedOnceAndOnlyWhenItsRunHasEnded) {
    Sale sale;
    sale.items = {{"", "", "bread", "", "", "250", "", "", "", "", "", "", ""}};
    JournalFile running(path_);
    JournalFile other(path_);  // another run: its own open file, as another process has
    // MarkLive claims slot 11 for this handle. A second handle, as another process would have,
    // sees the slot as live and cannot claim it.
    ASSERT_TRUE(running.MarkLive(11));
    AppendJournalLine(running, PendingLine({"live", 11, kNoon, "qorsim", "1", sale}));
    AppendJournalLine(running, PendingLine({"ended", 12, kNoon, "qorsim", "2", sale}));
    AppendJournalLine(running, PendingLine({"done", 13, kNoon, "qorsim", "3", sale}));
    AppendJournalLine(running, JournalLine({kNoon, "qorsim", 0, "", std::nullopt, {}, "done"}));
    EXPECT_TRUE(other.IsLive(11));
    EXPECT_FALSE(other.IsLive(12));
    EXPECT_FALSE(other.MarkLive(11)) << "a slot another run holds";

    // TakeUnfinishedSales returns the pending sales that have no outcome and whose slot is not
    // live, and appends a reported line for each. "done" has an outcome and "live" is still held,
    // so only "ended" comes back.
    const std::vector<UnfinishedSale> reported = TakeUnfinishedSales(other, kNoon);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].id, "ended");
    EXPECT_EQ(reported[0].counterBefore, "2");
    EXPECT_THAT(FileText(path_), ::testing::EndsWith(ReportedLine(kNoon, "ended")));
    EXPECT_TRUE(TakeUnfinishedSales(other, kNoon).empty()) << "reported once";

    running.UnmarkLive(11);
    // Once UnmarkLive frees slot 11, "live" counts as an ended run and is reported on the next
    // call.
    const std::vector<UnfinishedSale> afterTheEnd = TakeUnfinishedSales(other, kNoon);
    ASSERT_EQ(afterTheEnd.size(), 1u);
    EXPECT_EQ(afterTheEnd[0].id, "live");
}

TEST_F(JournalFileTest, OnlyTheJournalsLastPartIsReadForUnfinishedSales) {
    Sale sale;
    {
        JournalFile journal(path_);
        AppendJournalLine(journal, PendingLine({"old", 1, kNoon, "qorsim", "1", sale}));
        // The filler line is longer than kUnfinishedSalesWindow on its own, so the window read
        // from the end cannot reach "old".
        const std::string filler = "{\"filler\":\"" + std::string(kUnfinishedSalesWindow, 'x') + "\"}\n";
        AppendJournalLine(journal, filler);
        AppendJournalLine(journal, PendingLine({"recent", 2, kNoon, "qorsim", "2", sale}));
    }
    JournalFile journal(path_);
    const std::vector<UnfinishedSale> reported = TakeUnfinishedSales(journal, kNoon);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].id, "recent");
}

TEST_F(JournalFileTest, AFolderOrADeviceIsNoJournal) {
    // Opening a folder throws; the null device is refused as a device rather than opened for
    // appending.
    EXPECT_THROW(JournalFile{folder_.string()}, JournalOpenFailure);
    try {
        JournalFile journal(kNullDevice);
        ADD_FAILURE() << kNullDevice << " was taken as a journal";
    } catch (const JournalOpenFailure& failure) {
        EXPECT_TRUE(failure.Refused()) << failure.what();
        EXPECT_THAT(failure.what(), HasSubstr("device"));
    }
}

TEST(Usage, EveryCommandHasItsOwnHelpWithinEightyColumns) {
    const std::string usage = UsageText();
    for (const std::string& line : Lines(usage)) EXPECT_LE(CodePoints(line).size(), 80u) << line;
    for (const char* command : {"info", "months", "certificate", "sale", "report", "report-span", "activate", "verify"}) {
        const std::string own = CommandUsageText(command);
        EXPECT_THAT(own, ::testing::StartsWith(std::string("Usage: velmora ") + command)) << command;
        EXPECT_THAT(usage, HasSubstr(Lines(own)[2])) << "the command's part is the whole help's";
        EXPECT_THAT(own, HasSubstr("Options of every command:")) << command;
        EXPECT_THAT(own, HasSubstr("Exit status:")) << command;
        for (const std::string& line : Lines(own)) EXPECT_LE(CodePoints(line).size(), 80u) << command << ": " << line;
    }
    // Only the sale's help has the sale's options, its file and its exit statuses.
    const std::string sale = CommandUsageText("sale");
    EXPECT_THAT(sale, HasSubstr("--journal FILE"));
    EXPECT_THAT(sale, HasSubstr("The sale file of --from-json"));
    // Each command's help lists only its own exit statuses: sale shows 5 but not 1, and info shows
    // 1 but not 4.
    EXPECT_THAT(sale, HasSubstr("  5  sale: the module counted it"));
    EXPECT_THAT(sale, Not(HasSubstr("  1  ")));
    const std::string info = CommandUsageText("info");
    EXPECT_THAT(info, Not(HasSubstr("--journal")));
    EXPECT_THAT(info, Not(HasSubstr("--from-json")));
    EXPECT_THAT(info, HasSubstr("  1  a command other than sale failed"));
    EXPECT_THAT(info, Not(HasSubstr("  4  ")));
    EXPECT_THROW(CommandUsageText("bogus"), UsageError);
}

TEST(Usage, TheAmountIsTheLinesTotalAndTheFlagsAreTheModuleMakers) {
    const std::string usage = UsageText();
    // These checks pin the exact line breaks and indents of the wrapped help text, so any
    // rewording or rewrapping must update them too.
    EXPECT_THAT(usage, HasSubstr("AMOUNT is the line's total in\n                     cents, not the unit price: "
                                 "Milk:129:2:2 books 1.29 for\n                     two of them in slot 2."));
    EXPECT_THAT(usage, HasSubstr("\"amount\"           the line's total in whole cents, not the unit price"));
    EXPECT_THAT(usage, HasSubstr("write a\n                     \":\" in it as \"\\:\""));
    EXPECT_THAT(usage, HasSubstr("What they mean\nto the tax office is the module maker's."));
    EXPECT_THAT(usage, HasSubstr("flags only add fields to what the module signs: C9 and CA to the record, AA\nand AB"));
    // help2man keeps a line of its own for a line beside a tag, or below one, at another indent
    // than the line before: each JSON example of an item is such a line.
    const std::vector<std::string> lines = Lines(usage);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Every line that starts an item's JSON example must be followed by a line indented by 21
        // spaces.
        if (lines[i].rfind("  {\"text\"", 0) != 0 && lines[i].rfind("  [\"1\"", 0) != 0) continue;
        ASSERT_LT(i + 1, lines.size());
        EXPECT_EQ(lines[i + 1].find_first_not_of(' '), 21u) << "a description below the example: " << lines[i];
    }
}

TEST(ExitStatuses, OneTableGivesTheNumbersTheirNamesAndTheHelp) {
    std::set<int> numbers;
    std::set<std::string> names;
    for (const ExitStatusEntry& entry : ExitStatuses()) {
        numbers.insert(static_cast<int>(entry.status));
        names.insert(entry.name);
        // ExitStatusOf must return the table's own entry, which the test compares by address, and
        // every number must appear in the help with two spaces on each side.
        EXPECT_EQ(&ExitStatusOf(entry.status), &entry);
        EXPECT_THAT(ExitStatusHelp(true, true), HasSubstr("  " + std::to_string(static_cast<int>(entry.status)) + "  "));
    }
    EXPECT_EQ(numbers, (std::set<int>{0, 1, 2, 3, 4, 5, 6})) << "distinct, from 0 on";
    EXPECT_EQ(names.size(), 7u);
    // FailedSaleStatus maps not counted, counted and unknown onto the three sale exit statuses.
    EXPECT_EQ(FailedSaleStatus(false), ExitStatus::NotCounted);
    EXPECT_EQ(FailedSaleStatus(true), ExitStatus::CountedAnswerLost);
    EXPECT_EQ(FailedSaleStatus(std::nullopt), ExitStatus::OutcomeUnknown);
    for (const std::string& line : Lines(ExitStatusHelp(true, true))) EXPECT_LE(line.size(), 80u) << line;
}

TEST(Base64, DecodesStrictlyAndWrapsPem) {
    EXPECT_EQ(*DecodeBase64("MIIB"), (std::vector<unsigned char>{0x30, 0x82, 0x01}));
    EXPECT_EQ(*DecodeBase64("YQ=="), (std::vector<unsigned char>{'a'}));
    EXPECT_TRUE(DecodeBase64("")->empty());
    // DecodeBase64 is strict and returns an empty optional on failure. It refuses incomplete
    // padding, too much padding, characters outside the standard alphabet, and "YR==", which
    // differs from the accepted "YQ==" only in its last data character.
    for (const char* bad : {"YQ=", "Y===", "YR==", "YQ-=", "a b="}) EXPECT_FALSE(DecodeBase64(bad)) << bad;
    const std::string pem = PemText(std::string(100, 'A'), "CERTIFICATE");
    EXPECT_EQ(pem, "-----BEGIN CERTIFICATE-----\n" + std::string(64, 'A') + "\n" + std::string(36, 'A') +
                       "\n-----END CERTIFICATE-----\n");
    // PemText wraps at 64 characters, so 100 become 64 and 36. PemBytes needs the END line, and 96
    // characters decode to 72 bytes.
    EXPECT_EQ(PemBytes(PemText(std::string(96, 'A'), "CERTIFICATE"), "CERTIFICATE"), Bytes(72, 0));
    EXPECT_FALSE(PemBytes("-----BEGIN CERTIFICATE-----\nAAAA\n", "CERTIFICATE").has_value()) << "no END line";
}

TEST(Base64, TheRecordsTextFormsAreWrittenAsTheLibraryWritesThem) {
    EXPECT_EQ(EncodeBase64({}), "");
    EXPECT_EQ(EncodeBase64({'a'}), "YQ==");
    EXPECT_EQ(EncodeBase64({0xFB, 0xFF}), "+/8=");
    // The URL form uses "-" and "_" in place of "+" and "/" but keeps the padding, and
    // DecodeBase64Url refuses the standard characters.
    EXPECT_EQ(EncodeBase64Url({0xFB, 0xFF}), "-_8=");
    EXPECT_EQ(DecodeBase64Url("-_8="), (Bytes{0xFB, 0xFF}));
    EXPECT_FALSE(DecodeBase64Url("+/8=").has_value()) << "the QR text has no \"+\" nor \"/\"";
    EXPECT_EQ(*DecodeBase64(EncodeBase64(*DecodeBase64(kBreadRequest))), *DecodeBase64(kBreadRequest));
    // The library's example: the item digest as its C7 record.
    EXPECT_EQ(EncodeGroupedBase32(Hex("D1 02 9E AC 8E 1A D1 A9 C3 C7 9B 03 9E BE 24 92 10 EB F4 03")),
              "2EBJ5-LEODL-I2TQ6-HTMBZ-5PRES-IIOX5-AD");
    // EncodeGroupedBase32 writes padded base32 in dash-separated groups of five. Two bytes give
    // four characters and four "=", eight in all, which split into groups of five and three.
    EXPECT_EQ(EncodeGroupedBase32(Hex("AB CD")), "VPGQ=-===") << "padding kept, groups of five";
    const std::string signature = EncodeGroupedBase32(Bytes(64, 0x5A));
    // 64 bytes give 104 padded characters; split into groups, they need 20 dashes, for 124
    // characters in all.
    EXPECT_EQ(signature.size(), 124u) << "a 64-byte signature: 20 groups of five and one of four";
    EXPECT_EQ(signature.back(), '=');
}

}  // namespace
}  // namespace velmora_cli
