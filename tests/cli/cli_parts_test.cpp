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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base64.h"
#include "command_line.h"
#include "item_list.h"
#include "journal.h"
#include "journal_file.h"
#include "output_files.h"
#ifdef VELMORA_CLI_DRAWS_QR
#include "qr_code.h"
#endif
#include "records.h"
#include "result_codes.h"
#include "sale_input.h"
#include "sale_outcome.h"
#include "terminal_text.h"
#include "usage_error.h"
#include "views.h"

namespace velmora_cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using velmora_cli_test::Cell;
using velmora_cli_test::CodePoints;
using velmora_cli_test::Lines;

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

constexpr std::time_t kNoon = 1715947800;  // some fixed moment; only its presence matters

// Four items as the library lists them: quantity 1 and 16 times "a"; quantity 2, short text
// "br", text "br##tchenmitk##s" and the flag AA; quantity 1234567.654321 and "milk"; quantity 1
// and "bread"; each with an amount.
constexpr const char* kFourItemList =
    "oAExohBhYWFhYWFhYWFhYWFhYWFhsQI1DKABMqECYnKiEGJyIyN0Y2hlbm1pdGsjI3OqALICEpygDjEyMzQ1NjcuNjU0MzIxogRtaWxrsQIQDKAB"
    "MaIFYnJlYWSxAgUM";

TEST(Records, ValuesKeepSemicolonsAndLineFeedsThatDoNotStartARecord) {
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
    const std::string json = RecordsToJson({{"C4", "caf\xE9"}, {"C2", "T.2 \"q\""}, {"E1DE", "vatChange"}});
    EXPECT_THAT(json, HasSubstr("\"caf\xC3\xA9\"")) << "a byte that is not UTF-8 is taken as Latin-1";
    EXPECT_THAT(json, HasSubstr("\"T.2 \\\"q\\\"\""));
    EXPECT_LT(json.find("C4"), json.find("E1DE"));
}

TEST(Records, PrintableEscapesControlCharacters) {
    EXPECT_EQ(Printable("ok\x1b[2Jx\n"), "ok\\x1B[2Jx\\x0A");
    EXPECT_EQ(Printable("\xC2\x9B" "a"), "\\x9Ba") << "C1 controls too";
    EXPECT_EQ(Printable("Gr\xC3\xBC\xC3\x9F"), "Gr\xC3\xBC\xC3\x9F");
}

TEST(SaleOptions, RatesInPercentBecomeHundredths) {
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
    const Missing missing[] = {
        {"20,10,13", "lacks the rates of slots 4, 5 and 6"},
        {"20,10,13,0,0", "lacks the rate of slot 6"},
        {"20,,13,0,,0", "lacks the rates of slots 2 and 5"},
        {"", "lacks the rates of slots 1, 2, 3, 4, 5 and 6"},
    };
    for (const Missing& m : missing) {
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
        const char* quantity;
        size_t amountIndex;
        const char* amount;
    };
    const Case cases[] = {
        {"Bread:250", "", kFirstAmount, "250"},
        {"Milk:-120:3", "", kFirstAmount + 2, "-120"},
        {"Apples:399:6:1.5", "1,5", kFirstAmount + 5, "399"},
    };
    for (const Case& c : cases) {
        const ItemTexts texts = ParseItemOption(c.option, ",");
        EXPECT_EQ(texts[0], c.quantity) << c.option;
        EXPECT_EQ(texts[2], std::string(c.option).substr(0, std::string(c.option).find(':')));
        for (size_t k = kFirstAmount; k < 13; ++k) {
            EXPECT_EQ(texts[k], k == c.amountIndex ? c.amount : "") << c.option << " argument " << k + 1;
        }
    }
    for (const char* bad : {"Bread", "Bread:2.50", "Bread:250:7", "Bread:250:0", "Bread:99999999999",
                            "Bread:250:1:x", "a:b:1:2:3", "Bread:2147483648"}) {
        EXPECT_THROW(ParseItemOption(bad, "."), UsageError) << bad;
    }
}

TEST(SaleOptions, DatesAndTimesAreCheckedAndDefaultToNow) {
    const Moment given = ParseMoment("2024-05-07", "09:05", kNoon);
    EXPECT_EQ(given.year + given.month + given.day + given.hour + given.minute, "202405070905");
    const Moment now = ParseMoment("", "", kNoon);
    EXPECT_EQ(now.year.size() + now.month.size() + now.day.size() + now.hour.size() + now.minute.size(), 12u);
    EXPECT_EQ(ParseMoment("2024-02-29", "", kNoon).day, "29") << "a leap day";
    for (const char* bad : {"2024-5-7", "24-05-07", "2024-13-01", "2024/05/07", "2023-02-29", "2024-04-31", "2024-00-10"}) {
        EXPECT_THROW(ParseMoment(bad, "", kNoon), UsageError) << bad;
    }
    for (const char* bad : {"9:05", "24:00", "12:60", "1200"}) {
        EXPECT_THROW(ParseMoment("", bad, kNoon), UsageError) << bad;
    }
    // Dates in the right shape that do not exist say why; leap years count.
    struct Impossible {
        const char* date;
        const char* message;
    };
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
    const std::string half = "0" + EnvironmentDecimalSeparator() + "5";  // as the library reads it
    EXPECT_THAT(sale.items[0], ElementsAre(half, "BRD", "bread", "Y", "n", "250", "", "0", "", "", "", "7", "-3"));
    EXPECT_THAT(sale.items[1], ElementsAre("", "", "tea", "", "", "", "120", "", "", "", "", "", ""));
    EXPECT_THAT(sale.items[2], ElementsAre("3", "", "raw", "", "", "1", "2", "3", "4", "5", "6", "7", "8"));
    EXPECT_EQ(sale.text, "pos 7");
    EXPECT_EQ(sale.flagC9, "Y");
    EXPECT_EQ(sale.flagCA, "no");
    EXPECT_EQ(sale.moment.year + sale.moment.month + sale.moment.day + sale.moment.hour, "2024051714");
    EXPECT_EQ(sale.moment.minute, "5") << "a raw text overrides the time and is passed unchanged";

    const Sale percent = ParseSaleJson(R"({"rates": [20, 7.7, 0, 0, 0, 0]})", kNoon);
    EXPECT_THAT(percent.rates, ElementsAre("2000", "770", "0", "0", "0", "0"));
}

TEST(SaleFile, RefusesWhatItCannotUse) {
    for (const char* bad : {
             "{", "[]", R"({"item": []})", R"({"rates": [20, 0, 0, 0, 0, 0], "rateTexts": ["1","2","3","4","5","6"]})",
             R"({"rates": [20, 10]})", R"({"rates": [1, 2, 3, 4, 5, 6, 7]})",
             R"({"rateTexts": ["1"]})", R"({"items": [{"amount": 1, "amounts": ["1"]}]})",
             R"({"items": [{"amounts": ["1","2","3","4","5","6","7","8","9"]}]})", R"({"items": [["1"]]})",
             R"({"items": [{"txt": "bread"}]})", R"({"items": [{"amount": 1, "slot": 9}]})",
             R"({"flagC9": 3})", R"({"date": "17.05.2024"})", R"({"text": {}})",
             R"({"items": [{"text": "a", "amount": "2.50"}]})", R"({"items": [{"text": "a", "amount": 2.5}]})",
             R"({"items": [{"text": "a", "amounts": ["1", "x"]}]})", R"({"items": [{"amount": 1}]})",
             R"({"items": [{"text": "a"}]})", R"({"items": [{"text": "a", "amount": 1, "quantity": "two"}]})",
             R"({"items": [{"text": "a", "amount": 1, "slot": 4294967297}]})",
             R"({"items": [{"text": "a", "amount": 2147483648}]})"}) {
        EXPECT_THROW(ParseSaleJson(bad, kNoon), UsageError) << bad;
    }
}

TEST(ReceiptTotals, VatPerSlotFollowsGrossOrNetPricing) {
    Sale sale;
    sale.rates = {"2000", "1000", "0", "0", "0", "0"};
    sale.items = {ParseItemOption("a:1200", "."), ParseItemOption("b:-200", "."), ParseItemOption("c:550:2", "."),
                  ParseItemOption("d:300:3", ".")};
    sale.items.back()[11] = "40";  // slot 7 bears no VAT
    const auto gross = ComputeSlotTotals(sale);
    ASSERT_EQ(gross.size(), 4u);
    EXPECT_EQ(gross[0].slot, 1);
    EXPECT_EQ(gross[0].total, 1000);
    EXPECT_NEAR(gross[0].vat, 1000 - 1000 / 1.2, 1e-9);
    EXPECT_EQ(gross[1].total, 550);
    EXPECT_NEAR(gross[1].vat, 50, 1e-9);
    EXPECT_EQ(gross[2].slot, 3);
    EXPECT_EQ(gross[2].vat, 0);
    EXPECT_EQ(gross[3].slot, 7);
    EXPECT_EQ(gross[3].total, 40);
    EXPECT_EQ(gross[3].vat, 0);

    sale.net = "Y";
    const auto net = ComputeSlotTotals(sale);
    EXPECT_NEAR(net[0].vat, 200, 1e-9);
    EXPECT_NEAR(net[1].vat, 55, 1e-9);
}

TEST(ReceiptTotals, TheReceiptShowsRoundedVatAndTheModulesValues) {
    Sale sale;
    sale.rates = {"1900", "0", "0", "0", "0", "0"};
    sale.items = {ParseItemOption("bread:250", ".")};
    const std::string receipt = RenderReceipt(
        sale, ParseRecords("ITL;x\nC7;AAAAA-BBBBB\nC4;MOD\x07\nC5;17\nCB;3\n9E;CCCCC-DDDDD-EEEEE\nQR;q\n"));
    EXPECT_THAT(receipt, HasSubstr("bread"));
    EXPECT_THAT(receipt, HasSubstr("19.00 %"));
    EXPECT_THAT(receipt, HasSubstr("0.40")) << "250 x (1 - 1/1.19) = 39.9 cents";
    EXPECT_THAT(receipt, HasSubstr("computed by this program"));
    EXPECT_THAT(receipt, HasSubstr("  C5    sale counter              17\n"));
    EXPECT_THAT(receipt, HasSubstr("  CB    signature counter         3\n"));
    EXPECT_THAT(receipt, HasSubstr("  C4    identity                  MOD\\x07\n"));
    EXPECT_THAT(receipt, HasSubstr("AAAAA BBBBB"));
    EXPECT_THAT(receipt, HasSubstr("MOD\\x07")) << "the module's text cannot reach the terminal raw";
    EXPECT_EQ(FormatCents(-5), "-0.05");
    EXPECT_EQ(FormatCents(123456), "1234.56");
    EXPECT_EQ(WrapGroups("AAAAA-BBBBB-CCCCC", 2, ".."), "AAAAA BBBBB\n..CCCCC");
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

    for (const char* bad : {"oAExog==", "oAExogVicmU=", "ogFh", "not base64"}) {
        EXPECT_THROW(DecodeItemList(bad), std::runtime_error) << bad;
    }
}

TEST(ReceiptItems, ColumnsHoldWithLongAndUtf8NamesAndLongQuantities) {
    Sale sale;
    sale.rates = {"2000", "1000", "0", "0", "0", "0"};
    sale.items = {ParseItemOption(std::string(60, 'A') + ":350", "."),
                  ParseItemOption("Br\xC3\xB6tchen mit K\xC3\xA4se:129:2:2", "."),
                  ParseItemOption("Milk:100:1:1234567.654321", "."), ParseItemOption("bread:5", ".")};
    sale.items[1][1] = "BR";
    const std::string receipt = RenderReceipt(sale, ParseRecords("ITL;" + std::string(kFourItemList) + "\n"));
    const std::vector<std::string> lines = Lines(receipt);
    size_t header = 0;
    while (header < lines.size() && lines[header].rfind("  Qty", 0) != 0) ++header;
    ASSERT_LT(header + 4, lines.size()) << receipt;
    const std::vector<std::string> heading = CodePoints(lines[header]);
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
        EXPECT_EQ(Cell(points, slot, slot + 1), i == 1 ? "2" : "1");
    }
    for (const std::string& line : lines) EXPECT_LE(CodePoints(line).size(), 80u) << line;
    EXPECT_THAT(receipt, HasSubstr("Signed as: the item's text as the module signed it"));

    // An item list that does not match the sale: no guess.
    const std::string unmatched = RenderReceipt(sale, ParseRecords("ITL;oAExogVicmVhZLECJQw=\n"));
    EXPECT_THAT(unmatched, HasSubstr("The signed item list (ITL) could not be read (it holds 1 items, the sale 4)"));
    const std::vector<std::string> unmatchedLines = Lines(unmatched);
    EXPECT_EQ(Cell(CodePoints(unmatchedLines[header + 1]), signedAs, slot), "?");
}

TEST(ResultTexts, SayTheCodeItsNameAndWhatToDo) {
    EXPECT_THAT(DescribeResult(260), HasSubstr("260 (RC_OUTPUT_BUFFER)"));
    EXPECT_THAT(DescribeResult(260), HasSubstr("SET_OUTPUT_SIZE"));
    EXPECT_THAT(DescribeResult(257), HasSubstr("LOAD_INTERFACE"));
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
    const CommandLine line = ParseCommandLine({"--driver", "x", "sale", "--item", "a:1", "--item=b:2", "--net"});
    EXPECT_EQ(line.command, "sale");
    EXPECT_EQ(line.Value("driver"), "x");
    EXPECT_THAT(line.Values("item"), ElementsAre("a:1", "b:2"));
    EXPECT_TRUE(line.Has("net"));
    const CommandLine version = ParseCommandLine({"--version"});
    EXPECT_TRUE(version.Has("version"));
    EXPECT_EQ(version.command, "");
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {}, {"bogus"}, {"info", "--bogus"}, {"info", "--rates", "20"}, {"sale", "--text"},
             {"sale", "--net=yes"}, {"info", "extra"}, {"report", "--date", "a", "--date", "b"},
             {"info", "--json", "--records"}, {"sale", "--qr-light", "--no-qr"}, {"info", "--qr-light"}}) {
        EXPECT_THROW(ParseCommandLine(bad), UsageError) << (bad.empty() ? "" : bad.back());
    }
}

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(OutputFiles, TheCheckWritesNothingAndLeavesNoFileBehind) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("velmora-output-files-" + std::to_string(ProcessId()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string existing = (folder / "journal").string();
    std::ofstream(existing, std::ios::binary) << "kept\n";
    const std::string fresh = (folder / "receipt.png").string();
#ifndef _WIN32
    const std::string pipe = (folder / "pipe").string();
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
        std::filesystem::permissions(existing, std::filesystem::perms::owner_read);
        EXPECT_TRUE(WhyNotWritable(existing).has_value()) << "a read-only file";
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_TRUE(WhyNotWritable(fresh).has_value()) << "a read-only folder";
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
#endif
    EXPECT_THROW(RequireWritable("qr-png", folder.string()), UsageError);
    std::filesystem::remove_all(folder);
}

TEST(SaleOutcome, TheSaleCounterTellsWhetherTheModuleCountedTheSale) {
    const CounterReading before{0, "QORSIM T.2.0", "6"};
    struct Case {
        CounterReading after;
        bool sharedReader;
        std::optional<bool> counted;
        const char* message;
    };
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
    JournalEntry signedSale{1715947800, "qorsim", 0, "", std::nullopt, {{"C5", "7"}, {"9E", "AB\nCD"}, {"C4", "caf\xE9"}},
                            ""};
    const std::string line = JournalLine(signedSale);
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line, even when a value holds a line feed";
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(line);
    EXPECT_EQ(parsed.dump(), R"({"time":"2024-05-17T12:10:00Z","driver":"qorsim","result":0,"records":[)"
                             R"({"tag":"C5","value":"7"},{"tag":"9E","value":"AB\nCD"},{"tag":"C4","value":"caf)"
                             "\xC3\xA9"  // the byte E9 taken as Latin-1
                             R"("}]})");

    const JournalEntry lost{1715947800, "qorsim", 4, "QOR_TRANSACTION", true, {}, "00000000000000ab"};
    EXPECT_EQ(JournalLine(lost), R"({"time":"2024-05-17T12:10:00Z","driver":"qorsim","completes":"00000000000000ab",)"
                                 R"("result":4,"export":"QOR_TRANSACTION","counted":true,"records":[]})"
                                 "\n");
    const JournalEntry unknown{1715947800, "qorsim", 4, "QOR_TRANSACTION", std::nullopt, {}, ""};
    EXPECT_TRUE(nlohmann::json::parse(JournalLine(unknown)).at("counted").is_null());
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
    const std::string line = PendingLine({"00000000000000ab", 42, 1715947800, "qorsim", "6", sale});
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line, R"({"time":"2024-05-17T12:10:00Z","driver":"qorsim","pending":"00000000000000ab","liveSlot":42,)"
                    R"("counterBefore":"6","sale":{"rates":["2000","1000","0","0","0","0"],"net":"N","items":[)"
                    R"(["2","","Br)" "\xC3\xB6" R"(tchen","","","","129","","","","","",""]],"year":"2024","month":"05",)"
                    R"("day":"17","hour":"14","minute":"30","text":"pos1","flagC9":"Y","flagCA":"N"}})"
                    "\n");
    EXPECT_EQ(ReportedLine(1715947800, "00000000000000ab"),
              R"({"time":"2024-05-17T12:10:00Z","reported":"00000000000000ab"})"
              "\n");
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
    const std::vector<UnfinishedSale> unfinished = FindUnfinishedSales(lines, true);
    ASSERT_EQ(unfinished.size(), 2u);
    EXPECT_EQ(unfinished[0].id, "c");
    EXPECT_EQ(unfinished[0].time, "T3");
    EXPECT_EQ(unfinished[0].counterBefore, "3");
    EXPECT_EQ(unfinished[0].liveSlot, 0u) << "a slot beyond 32 bits is none";
    EXPECT_EQ(unfinished[1].id, "e");

    // A window that starts inside a line skips it.
    const std::string window = R"(ding":"x","time":"T0"})" "\n" R"({"pending":"y","liveSlot":3})" "\n";
    ASSERT_EQ(FindUnfinishedSales(window, false).size(), 1u);
    EXPECT_EQ(FindUnfinishedSales(window, false)[0].liveSlot, 3u);
    EXPECT_TRUE(FindUnfinishedSales("", true).empty());
}

// A fresh folder for one test's files, removed at its end.
class JournalFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("velmora-journal-" + std::to_string(ProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "sales.jsonl").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
    std::string path_;
};

TEST_F(JournalFileTest, LinesAreAppendedAndATornLineIsNotContinued) {
    {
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
    EXPECT_EQ(journal.Read(2, 5), "a\":1}");
    EXPECT_EQ(journal.Size(), FileText(path_).size());
    try {
        JournalFile missing((folder_ / "missing" / "sales.jsonl").string());
        ADD_FAILURE() << "a journal in a missing folder";
    } catch (const JournalOpenFailure& failure) {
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
    ASSERT_TRUE(running.MarkLive(11));
    AppendJournalLine(running, PendingLine({"live", 11, kNoon, "qorsim", "1", sale}));
    AppendJournalLine(running, PendingLine({"ended", 12, kNoon, "qorsim", "2", sale}));
    AppendJournalLine(running, PendingLine({"done", 13, kNoon, "qorsim", "3", sale}));
    AppendJournalLine(running, JournalLine({kNoon, "qorsim", 0, "", std::nullopt, {}, "done"}));
    EXPECT_TRUE(other.IsLive(11));
    EXPECT_FALSE(other.IsLive(12));
    EXPECT_FALSE(other.MarkLive(11)) << "a slot another run holds";

    const std::vector<UnfinishedSale> reported = TakeUnfinishedSales(other, kNoon);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].id, "ended");
    EXPECT_EQ(reported[0].counterBefore, "2");
    EXPECT_THAT(FileText(path_), ::testing::EndsWith(ReportedLine(kNoon, "ended")));
    EXPECT_TRUE(TakeUnfinishedSales(other, kNoon).empty()) << "reported once";

    running.UnmarkLive(11);
    const std::vector<UnfinishedSale> afterTheEnd = TakeUnfinishedSales(other, kNoon);
    ASSERT_EQ(afterTheEnd.size(), 1u);
    EXPECT_EQ(afterTheEnd[0].id, "live");
}

TEST_F(JournalFileTest, OnlyTheJournalsLastPartIsReadForUnfinishedSales) {
    Sale sale;
    {
        JournalFile journal(path_);
        AppendJournalLine(journal, PendingLine({"old", 1, kNoon, "qorsim", "1", sale}));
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
    EXPECT_THROW(JournalFile{folder_.string()}, JournalOpenFailure);
    try {
        JournalFile journal(kNullDevice);
        ADD_FAILURE() << kNullDevice << " was taken as a journal";
    } catch (const JournalOpenFailure& failure) {
        EXPECT_TRUE(failure.Refused()) << failure.what();
        EXPECT_THAT(failure.what(), HasSubstr("device"));
    }
}

TEST(Usage, SaysWhatThisBuildDoesWithTheQrCode) {
    const std::string usage = kUsage;
#ifdef VELMORA_CLI_DRAWS_QR
    EXPECT_THAT(usage, Not(HasSubstr("draws no QR code")));
#else
    EXPECT_THAT(usage, HasSubstr("This build draws no QR code and writes no PNG (--qr-png is refused)"));
    EXPECT_THAT(usage, HasSubstr("without libqrencode and libpng"));
#endif
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(Base64, DecodesStrictlyAndWrapsPem) {
    EXPECT_EQ(*DecodeBase64("MIIB"), (std::vector<unsigned char>{0x30, 0x82, 0x01}));
    EXPECT_EQ(*DecodeBase64("YQ=="), (std::vector<unsigned char>{'a'}));
    EXPECT_TRUE(DecodeBase64("")->empty());
    for (const char* bad : {"YQ=", "Y===", "YR==", "YQ-=", "a b="}) EXPECT_FALSE(DecodeBase64(bad)) << bad;
    const std::string pem = PemText(std::string(100, 'A'), "CERTIFICATE");
    EXPECT_EQ(pem, "-----BEGIN CERTIFICATE-----\n" + std::string(64, 'A') + "\n" + std::string(36, 'A') +
                       "\n-----END CERTIFICATE-----\n");
}

#ifdef VELMORA_CLI_DRAWS_QR
TEST(QrDrawing, TwoModuleRowsPerLineWithTheQuietZone) {
    const QrModules modules = EncodeQr("velmora");
    ASSERT_EQ(modules.size, 21) << "a short text fits version 1";
    const std::string drawing = DrawHalfBlocks(modules, 2, false);
    std::vector<std::string> lines;
    for (size_t start = 0; start < drawing.size();) {
        const size_t end = drawing.find('\n', start);
        lines.push_back(drawing.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 13u) << "25 module rows, two per line";
    EXPECT_EQ(lines.front(), [] {
        std::string full;
        for (int i = 0; i < 25; ++i) full += "\u2588";
        return full;
    }()) << "the quiet zone is light";
    // Line 1 holds module rows 0 and 1: the finder's dark edge, then its light ring inside.
    EXPECT_EQ(lines[1].substr(0, 2 * 3 + 1 + 3), "\u2588\u2588 \u2584")
        << "two quiet-zone columns, the finder's dark left edge, then dark over light";
    EXPECT_THAT(DrawHalfBlocks(modules, 2, true), HasSubstr("\x1b[97;40m"));
}

// Per module row of a drawing, true where a block is drawn.
std::vector<std::vector<bool>> DrawnModules(const std::string& drawing) {
    std::vector<std::vector<bool>> rows;
    std::istringstream lines(drawing);
    for (std::string line; std::getline(lines, line);) {
        std::vector<bool> top, bottom;
        for (size_t i = 0; i < line.size(); i += line[i] == ' ' ? 1 : 3) {
            const std::string glyph = line.substr(i, line[i] == ' ' ? 1 : 3);
            top.push_back(glyph == "\u2588" || glyph == "\u2580");
            bottom.push_back(glyph == "\u2588" || glyph == "\u2584");
        }
        rows.push_back(top);
        rows.push_back(bottom);
    }
    return rows;
}

TEST(QrDrawing, ALightBackgroundGetsTheDarkModulesDrawn) {
    const QrModules modules = EncodeQr("velmora light");
    const int quiet = 2;
    const std::string dark = DrawHalfBlocks(modules, quiet, false, QrBackground::Dark);
    const std::string light = DrawHalfBlocks(modules, quiet, false, QrBackground::Light);
    EXPECT_NE(light, dark);
    const std::vector<std::vector<bool>> lightRows = DrawnModules(light);
    const std::vector<std::vector<bool>> darkRows = DrawnModules(dark);
    const int side = modules.size + 2 * quiet;
    ASSERT_GE(lightRows.size(), static_cast<size_t>(side));
    for (int y = 0; y < side; ++y) {
        ASSERT_EQ(lightRows[static_cast<size_t>(y)].size(), static_cast<size_t>(side)) << "row " << y;
        for (int x = 0; x < side; ++x) {
            const bool isDark = modules.Dark(x - quiet, y - quiet);  // the quiet zone is light
            EXPECT_EQ(lightRows[static_cast<size_t>(y)][static_cast<size_t>(x)], isDark) << x << "," << y;
            EXPECT_EQ(darkRows[static_cast<size_t>(y)][static_cast<size_t>(x)], !isDark) << x << "," << y;
        }
    }
    // The half below the last module row of an odd count is background in both.
    if (lightRows.size() > static_cast<size_t>(side)) {
        for (bool drawn : lightRows.back()) EXPECT_FALSE(drawn);
        for (bool drawn : darkRows.back()) EXPECT_FALSE(drawn);
    }
    EXPECT_THAT(DrawHalfBlocks(modules, quiet, true, QrBackground::Light), HasSubstr("\x1b[30;107m"))
        << "black on white";
}
#endif

}  // namespace
}  // namespace velmora_cli
