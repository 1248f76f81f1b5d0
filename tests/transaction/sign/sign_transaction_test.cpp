// QOR_TRANSACTION from the host's call to the module and back, with the fake reader driver
// playing the module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "module_answers.h"
#include "support/module_answers.h"
#include "records.h"
#include "support/library_fixture.h"

namespace velmora_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using velmora::sign_test::FieldTags;
using velmora::sign_test::FieldValue;
using velmora_test::InformationAnswer;
using velmora::sign_test::RecordField;
using velmora::sign_test::Records;
using velmora::sign_test::SplitFields;
using velmora::sign_test::SplitRecords;
using velmora::sign_test::Tags;
using velmora::sign_test::TransactionCommandData;

// The exact information command, used both as the key of the scripted version answer and by
// CountCommands, so a case can tell how often the library read the module's generation.
constexpr const char* kGetInformation = velmora_test::kGetInformationData;
// The default signing answer as space-separated hex bytes. The worked sale shows the host
// receiving it whole as RES, with C4 "ABC", C5 "256" and CB "7" taken out of it.
constexpr const char* kSignAnswer = "04 03 41 42 43 C5 02 01 00 CB 01 07 9E 02 AB CD";
// Version texts that choose the generation. With T.1.1 the totals carry separate E7 and E8 groups;
// with T.2.0 they carry D7 in front and D6 inside E1.
constexpr const char* kSecondGeneration = "QOR T.2.0";
constexpr const char* kFirstGeneration = "QOR T.1.1";

// Defaults form a valid sale: a four-digit year, a clock of 14:30, non-empty text and both flags
// off. Cases change one field with a designated initializer, so only that field causes a refusal.
struct TransactionArgs {
    const char* year = "2024";
    const char* month = "5";
    const char* day = "17";
    const char* hour = "14";
    const char* minute = "30";
    const char* text = "pos1";
    const char* flagC9 = "N";
    const char* flagCA = "N";
};

// The amounts of QOR_ADD_ITEM's arguments 6 to 13: slots 1 to 8.
using Amounts = std::array<const char*, 8>;

// CD, CE, C6 with "pos1", C7 and C8: what comes before the flags and the totals.
constexpr std::size_t kHeaderDigits = 2 * (6 + 4 + 6 + 22 + 4);

// Drives the library through api_ against the fake reader driver fake_. Helpers script the
// module's answers before a call, then read back the commands fake_ recorded, so checks see
// exactly what the module would receive.
class SignTransactionTest : public LibraryTest {
protected:
    // FAKE_ALWAYS makes this the standing answer for every information read. A one-shot failure
    // scripted before it is answered first, and every later read falls through to this version.
    void ScriptModule(const std::string& versionText) {
        fake_.Script(kGetInformation, 0, InformationAnswer(versionText), FAKE_ALWAYS);
    }
    // FAKE_PREFIX matches any command starting with 80400000, so one answer serves every record
    // whatever its contents. A non-zero result stands for a driver that failed the exchange.
    void ScriptSignAnswer(const std::string& answer = kSignAnswer, int32_t result = 0) {
        fake_.Script("80400000", result, answer, FAKE_PREFIX | FAKE_ALWAYS);
    }
    // The driver, a module of the given version and its signing answer.
    void ConnectModule(const std::string& versionText = kSecondGeneration) {
        LoadFakeDriver();
        ScriptModule(versionText);
        ScriptSignAnswer();
    }

    // Rates are text in hundredths of a percent, so "1900" is 19 %. The seventh argument marks
    // amounts as net when it is "Y"; the default "N" treats them as gross.
    int32_t SetRates(const char* r1, const char* r2, const char* r3, const char* r4, const char* r5,
                     const char* r6, const char* net = "N") {
        return api_.QOR_SET_USS(r1, r2, r3, r4, r5, r6, net);
    }
    // Fills only the text and the eight slot amounts. An empty string leaves a slot unused, so
    // {"250", "", ...} sells 250 in slot 1 and nothing else.
    int32_t AddItem(const char* text, const Amounts& amounts) {
        return api_.QOR_ADD_ITEM("", "", text, "", "", amounts[0], amounts[1], amounts[2], amounts[3],
                                 amounts[4], amounts[5], amounts[6], amounts[7]);
    }
    // Writes into the fixture's buffer; the overload below lets a case pass nullptr to check that
    // a missing output buffer is refused.
    int32_t Transact(const TransactionArgs& args = {}) { return Transact(args, Output()); }
    int32_t Transact(const TransactionArgs& args, char* output) {
        return api_.QOR_TRANSACTION(args.year, args.month, args.day, args.hour, args.minute, args.text,
                                    args.flagC9, args.flagCA, output);
    }

    // The data of every transaction command the module received, as hex digits.
    std::vector<std::string> SentRecords() const {
        std::vector<std::string> records;
        for (const std::string& command : fake_.Commands()) {
            if (command.starts_with("8040")) records.push_back(TransactionCommandData(command));
        }
        return records;
    }
    std::string LastRecord() const {
        const std::vector<std::string> records = SentRecords();
        // Returns a readable marker instead of indexing an empty vector, so a check against a
        // missing record fails with a message rather than crashing.
        return records.empty() ? "none sent" : records.back();
    }
    // The fields after C8: flags, D7 and the groups.
    std::vector<RecordField> TotalsFields() const {
        // Below the 84 header digits the record is returned as a single "short" field, so the
        // comparison fails and prints it. An empty result means the record ends right after C8: no
        // flags, no D7 and no groups.
        const std::string record = LastRecord();
        return record.size() < kHeaderDigits ? std::vector<RecordField>{{"short", record}}
                                             : SplitFields(record.substr(kHeaderDigits));
    }
    // Counts exact matches only, so CountCommands(kGetInformation) counts information reads and
    // nothing else.
    std::ptrdiff_t CountCommands(const std::string& command) const {
        const std::vector<std::string> commands = fake_.Commands();
        return std::count(commands.begin(), commands.end(), command);
    }

    // A transaction right after shows whether the items and totals are gone.
    void ExpectItemsConsumed() {
        ScriptSignAnswer();
        ASSERT_EQ(Transact(), RC_OK);
        EXPECT_THAT(SplitRecords(OutputString()), Contains(Pair("ITL", "")));
        EXPECT_THAT(TotalsFields(), IsEmpty()) << "no slot keeps a total";
    }
};

TEST_F(SignTransactionTest, TheWorkedSaleIsSentAndReturnedToTheByte) {
    ConnectModule();
    ASSERT_EQ(SetRates("1900", "700", "0", "0", "0", "0"), RC_OK);
    ASSERT_EQ(AddItem("bread", {"250", "", "", "", "", "", "", ""}), RC_OK);

    ASSERT_EQ(Transact(), RC_OK);
    // The header is 42 bytes (84 digits) and the single E1 group for slot 1 adds 14 more, giving
    // 56 bytes.
    const std::string record =
        "CD0420240517CE021430C604706F7331C714D1029EAC8E1AD1A9C3C79B039EBE249210EBF403C80203D2"
        "E10CD802250CDA02040CDB021900";
    // One select and one information read precede the sale. The 38 before the record is 0x38,
    // which is 56, the record's length; the trailing 00 is the Le byte described above
    // LargestSignAnswer.
    EXPECT_THAT(fake_.Commands(), ElementsAre(kSelectQor, kGetInformation, "8040000038" + record + "00"));
    // REQ is the sent record in Base64 and RES is the answer in Base64. QR is both joined and then
    // encoded together, which is why it starts with REQ's text without REQ's "=" padding.
    EXPECT_THAT(SplitRecords(OutputString()),
                ElementsAre(Pair("ITL", "oAExogVicmVhZLECJQw="),
                            Pair("C7", "2EBJ5-LEODL-I2TQ6-HTMBZ-5PRES-IIOX5-AD"),
                            Pair("REQ", "zQQgJAUXzgIUMMYEcG9zMccU0QKerI4a0anDx5sDnr4kkhDr9APIAgPS4QzYAiUM2gIEDNsCGQA="),
                            Pair("RES", "BANBQkPFAgEAywEHngKrzQ=="), Pair("C4", "ABC"), Pair("C5", "256"),
                            Pair("CB", "7"), Pair("9E", "VPGQ=-==="),
                            Pair("QR", "zQQgJAUXzgIUMMYEcG9zMccU0QKerI4a0anDx5sDnr4kkhDr9APIAgPS4QzYAiUM2gIEDNsCGQAEA0FCQ8UCAQDLAQeeAqvN")));

    // A second sale with no new items: the generation read by the first sale is reused, and the
    // item list is empty.
    ASSERT_EQ(Transact(), RC_OK);
    EXPECT_EQ(CountCommands(kGetInformation), 1) << "the generation stays known";
    // An offset of 2*(6+4+6+2) = 36 digits skips CD, CE and C6, then C7's tag and length. The 40
    // digits that follow are C7's 20-byte value, here computed over an empty item list.
    EXPECT_EQ(LastRecord().substr(2 * (6 + 4 + 6 + 2), 40), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709")
        << "the items went with the first sale: the digest of nothing";
}

TEST_F(SignTransactionTest, TheModuleGenerationDecidesD7D6E7AndE8) {
    // Slot 1 sold by a marked item (amount 7 marks it and goes to slot 7); slot 8 in use.
    const std::string e1 = "D802250CDA02040CDB021900";
    const struct {
        const char* version;
        std::vector<RecordField> totals;
        long informationReads;  // by QOR_ADD_ITEM and QOR_TRANSACTION
    } cases[] = {
        {kFirstGeneration, {{"E1", e1}, {"E7", "D802300D"}, {"E8", "D802120C"}}, 1},
        {kSecondGeneration, {{"D7", ""}, {"E1", e1 + "D602250C"}}, 1},
        {"QOR V.2.5", {{"D7", ""}, {"E1", e1 + "D602250C"}}, 1},
        {"QOR X.3", {{"E1", e1}}, 2},  // unknown: read again, no generation's fields
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Each case starts a fresh library and a fresh fake, so neither a generation remembered by
        // the previous case nor its scripts carry over.
        ReloadLibrary();
        fake_.Reset();
        ConnectModule(c.version);
        ASSERT_EQ(SetRates("1900", "0", "0", "0", "0", "0"), RC_OK);
        // Slot 1 sells 250. The -300 in slot 7 marks the item, and 120 uses slot 8: the three
        // things each generation encodes differently.
        ASSERT_EQ(AddItem("x", {"250", "", "", "", "", "", "-300", "120"}), RC_OK);
        ASSERT_EQ(Transact(), RC_OK);
        EXPECT_EQ(TotalsFields(), c.totals);
        EXPECT_EQ(CountCommands(kGetInformation), c.informationReads);
    }
}

TEST_F(SignTransactionTest, ASecondGenerationSlotEightWithOnlyARefundStillGivesD7) {
    ConnectModule(kSecondGeneration);
    ASSERT_EQ(SetRates("1900", "0", "0", "0", "0", "0"), RC_OK);
    // The item and its refund cancel in slot 8, yet D7 still appears. D7 follows from slot 8 being
    // used, not from a non-zero total, and the zero total gives no group of its own.
    ASSERT_EQ(AddItem("x", {"", "", "", "", "", "", "", "500"}), RC_OK);
    ASSERT_EQ(AddItem("y", {"", "", "", "", "", "", "", "-500"}), RC_OK);
    ASSERT_EQ(Transact(), RC_OK);
    EXPECT_EQ(TotalsFields(), (std::vector<RecordField>{{"D7", ""}}));
}

TEST_F(SignTransactionTest, TaxRoundsHalvesAwayFromZero) {
    ConnectModule();
    ASSERT_EQ(SetRates("5000", "5000", "0", "0", "0", "0", "Y"), RC_OK);  // net: the tax is half
    // At 50 % on net amounts, the tax on 5 is 2.5 and on -5 is -2.5. These round away from zero to
    // 3 and -3, seen in DA as "3C" and "3D".
    ASSERT_EQ(AddItem("x", {"5", "-5", "", "", "", "", "", ""}), RC_OK);
    ASSERT_EQ(Transact(), RC_OK);
    const std::vector<RecordField> totals = TotalsFields();
    // Only E1 and E2 appear because the other slots are empty, and there is no D7 because slot 8
    // is unused.
    ASSERT_THAT(FieldTags(totals), ElementsAre("E1", "E2"));
    EXPECT_EQ(SplitFields(FieldValue(totals, "E1")),
              (std::vector<RecordField>{{"D8", "5C"}, {"DA", "3C"}, {"DB", "5000"}}));
    EXPECT_EQ(SplitFields(FieldValue(totals, "E2")),
              (std::vector<RecordField>{{"D8", "5D"}, {"D9", "5C"}, {"DA", "3D"}, {"DB", "5000"}}));
}

// The gross tax of 3 at 20 % is 0.49999999999999989 in double arithmetic: every build, the
// 32-bit ones included, must sign the same record, so none may carry extra precision.
TEST_F(SignTransactionTest, TaxIsTheSameDoubleOnEveryPlatform) {
    ConnectModule();
    ASSERT_EQ(SetRates("2000", "0", "0", "0", "0", "0", "N"), RC_OK);
    ASSERT_EQ(AddItem("x", {"3", "", "", "", "", "", "", ""}), RC_OK);
    ASSERT_EQ(Transact(), RC_OK);
    // DA "0C" means the computed tax stayed just below a half and rounded down. A tax of 1 would
    // mean the half had been reached.
    EXPECT_EQ(SplitFields(FieldValue(TotalsFields(), "E1")),
              (std::vector<RecordField>{{"D8", "3C"}, {"DA", "0C"}, {"DB", "2000"}}));
}

TEST_F(SignTransactionTest, RatesAreSentInHundredthsOfAPercent) {
    ConnectModule();
    ASSERT_EQ(SetRates("0", "770", "550", "50", "5", "1950"), RC_OK);
    ASSERT_EQ(AddItem("x", {"100", "100", "100", "100", "100", "100", "", ""}), RC_OK);
    ASSERT_EQ(Transact(), RC_OK);
    const std::vector<RecordField> totals = TotalsFields();
    ASSERT_THAT(FieldTags(totals), ElementsAre("E1", "E2", "E3", "E4", "E5", "E6"));
    // Rates go out as their digits padded to an even count: "0" becomes "00", "5" becomes "05",
    // "770" becomes "0770" and "1950" stays as it is.
    const char* const rates[] = {"00", "0770", "0550", "50", "05", "1950"};
    const char* const taxes[] = {"0C", "7C", "5C", "0C", "0C", "016C"};  // gross: 0, 7.15, 5.21, 0.497, 0.05, 16.3
    for (std::size_t k = 0; k < 6; ++k) {
        const std::vector<RecordField> group = SplitFields(totals[k].value);
        EXPECT_EQ(FieldValue(group, "DB"), rates[k]) << totals[k].tag;
        EXPECT_EQ(FieldValue(group, "DA"), taxes[k]) << totals[k].tag;
    }
}

// Rates are kept as doubles: rate x 10000 is read in double precision, so that a rate given
// halfway between two hundredths is a tie, and goes to the even neighbour on every build.
TEST_F(SignTransactionTest, RateTiesGoToTheEvenHundredth) {
    ConnectModule();
    // Halves of a hundredth round to even: 1234.5 goes to 1234, 12.5 to 12, 0.5 to 0, 3.5 to 4,
    // 1950.5 to 1950 and 2.5 to 2.
    ASSERT_EQ(SetRates("1234.5", "12.5", "0.5", "3.5", "1950.5", "2.5"), RC_OK);
    ASSERT_EQ(AddItem("x", {"100", "100", "100", "100", "100", "100", "", ""}), RC_OK);
    ASSERT_EQ(Transact(), RC_OK);
    const std::vector<RecordField> totals = TotalsFields();
    ASSERT_THAT(FieldTags(totals), ElementsAre("E1", "E2", "E3", "E4", "E5", "E6"));
    const char* const rates[] = {"1234", "12", "00", "04", "1950", "02"};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(FieldValue(SplitFields(totals[k].value), "DB"), rates[k]) << totals[k].tag;
    }
}

TEST_F(SignTransactionTest, FlagsAreOnOnlyForYOrLowerCaseY) {
    ConnectModule();
    ASSERT_EQ(SetRates("0", "0", "0", "0", "0", "0"), RC_OK);
    const struct {
        const char* flagC9;
        const char* flagCA;
        std::vector<std::string> tags;
    } cases[] = {
        {"Y", "Y", {"C9", "CA"}}, {"y", "N", {"C9"}}, {"", "y", {"CA"}},
        {"yes", "YES", {}},       {"Y ", " y", {}},   {nullptr, nullptr, {}},
    };
    // One library serves every case. Each transaction has no items, so TotalsFields holds only the
    // flags.
    for (const auto& c : cases) {
        TransactionArgs args;
        args.flagC9 = c.flagC9;
        args.flagCA = c.flagCA;
        ASSERT_EQ(Transact(args), RC_OK);
        EXPECT_EQ(FieldTags(TotalsFields()), c.tags) << (c.flagC9 ? c.flagC9 : "null");
    }
}

TEST_F(SignTransactionTest, RefusedTransactionsSendNothingAndConsumeTheItems) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        TransactionArgs args;
        int32_t code;
    } cases[] = {
        {"rates never set", [] {}, {}, RC_RATES_NOT_SET},
        {"last rate setting failed",
         [&] {
             ASSERT_EQ(SetRates("1900", "700", "0", "0", "0", "0"), RC_OK);
             // A failed QOR_SET_USS leaves the rates unset even though an earlier call succeeded,
             // so the sale fails as if no rates had been given.
             ASSERT_EQ(SetRates("1900", "abc", "0", "0", "0", "0"), RC_BAD_RATES);
         },
         {}, RC_RATES_NOT_SET},
        {"two-digit year", [] {}, {.year = "24"}, RC_BAD_DATE},
        {"three-digit hour", [] {}, {.hour = "123"}, RC_BAD_CLOCK},
        {"no text", [] {}, {.text = ""}, RC_MISSING_TEXT},
        {"null text", [] {}, {.text = nullptr}, RC_MISSING_TEXT},
        {"text of spaces", [] {}, {.text = "   "}, RC_MISSING_TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReloadLibrary();
        fake_.Reset();
        LoadFakeDriver();
        ScriptModule(kSecondGeneration);
        // Cases expecting RC_RATES_NOT_SET skip this step; arrange then runs after the common
        // setup.
        if (c.code != RC_RATES_NOT_SET) {
            ASSERT_EQ(SetRates("1900", "700", "0", "0", "0", "0"), RC_OK);
        }
        c.arrange();
        ASSERT_EQ(AddItem("bread", {"250", "", "", "", "", "", "", ""}), RC_OK);

        EXPECT_EQ(Transact(c.args), c.code);
        EXPECT_EQ(OutputString(), "");
        // No driver call was made at all, neither the select nor the information read. The refusal
        // comes from checking the arguments before the card is started.
        EXPECT_THAT(fake_.Calls(), IsEmpty()) << "the card is not even started";
        // ExpectItemsConsumed needs RC_OK, which a library without rates cannot give, so the
        // follow-up check only runs where rates were set.
        if (c.code != RC_RATES_NOT_SET) ExpectItemsConsumed();
    }
}

// Six refunds of the largest amount on a marked item, slot 8 in use, a full header: the
// record needs 282 bytes on a second-generation module (D6 and D7), 242 on a first.
TEST_F(SignTransactionTest, ARecordBeyond255BytesIsNotSent) {
    const char* const most = "-2147483648";
    // The six slots hold -2147483648, the widest amount. The 1 in slot 7 marks the item and the 1
    // in slot 8 puts slot 8 in use, making every part of the record as large as it can be.
    const Amounts amounts = {most, most, most, most, most, most, "1", "1"};
    const TransactionArgs fullHeader{.text = "abcdefghijklmnop", .flagC9 = "Y", .flagCA = "Y"};
    const struct {
        const char* version;
        int32_t code;
        std::size_t recordBytes;  // 0: nothing sent
    } cases[] = {{kSecondGeneration, RC_CONVERSION_FAILED, 0}, {kFirstGeneration, RC_OK, 242}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ReloadLibrary();
        fake_.Reset();
        ConnectModule(c.version);
        ASSERT_EQ(SetRates("1900", "1900", "1900", "1900", "1900", "1900"), RC_OK);
        ASSERT_EQ(AddItem("x", amounts), RC_OK);
        EXPECT_EQ(Transact(fullHeader), c.code);
        if (c.recordBytes == 0) {
            EXPECT_THAT(SentRecords(), IsEmpty());
            EXPECT_EQ(OutputString(), "");
            ExpectItemsConsumed();
        } else {
            ASSERT_EQ(SentRecords().size(), 1u);
            // The record is held as hex digits, so 242 bytes appear as 484 characters.
            EXPECT_EQ(SentRecords()[0].size(), 2 * c.recordBytes);
        }
    }
}

TEST_F(SignTransactionTest, FailuresOfTheExchangeLeaveAnEmptyTextAndConsumeTheItems) {
    const struct {
        const char* name;
        bool driverLoaded;
        int32_t sendResult;
        const char* answer;
        int32_t code;
    } cases[] = {
        {"no driver", false, 0, kSignAnswer, RC_DRIVER_NOT_LOADED},
        {"module refuses", true, 0x6A82, "", 0x6A82},
        {"card removed", true, 4, "", 4},
        {"status word only", true, 0, "6A 80", RC_BAD_RESPONSE},
        {"signature not hexadecimal", true, 0, "04 00 C5 01 01 CB 01 01 9E 02 AB XY", RC_BAD_RESPONSE},
        {"odd signature", true, 0, "04 00 C5 01 01 CB 01 01 9E 02 ABC", RC_BAD_RESPONSE},
        {"C5 too large", true, 0, "04 00 C5 05 01 00 00 00 00 CB 01 01 9E 00", RC_BAD_RESPONSE},
        {"CB empty", true, 0, "04 00 C5 01 01 CB 00 9E 00", RC_BAD_RESPONSE},
        {"signature cut short", true, 0, "04 00 C5 01 01 CB 01 01 9E 40 AB CD", RC_BAD_RESPONSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReloadLibrary();
        fake_.Reset();
        if (c.driverLoaded) LoadFakeDriver();
        ScriptModule(kSecondGeneration);
        // Scripted without FAKE_ALWAYS, this failure answers one exchange only, so the follow-up
        // sale in ExpectItemsConsumed gets a good answer.
        fake_.Script("80400000", c.sendResult, c.answer, FAKE_PREFIX);
        ASSERT_EQ(SetRates("1900", "700", "0", "0", "0", "0"), RC_OK);
        ASSERT_EQ(AddItem("bread", {"250", "", "", "", "", "", "", ""}), RC_OK);

        EXPECT_EQ(Transact(), c.code);
        EXPECT_EQ(OutputString(), "");
        // Every failure with a driver happens during or after the exchange, so the record was
        // sent. Without the driver nothing can be sent.
        EXPECT_EQ(SentRecords().size(), c.driverLoaded ? 1u : 0u);
        // The driver is loaded late here so that the follow-up sale can sign.
        if (!c.driverLoaded) LoadFakeDriver();
        ExpectItemsConsumed();
    }
}

TEST_F(SignTransactionTest, ASaleWhoseRecordsMightNotFitIsRefusedBeforeTheModuleSignsIt) {
    const struct {
        const char* name;
        bool setCapacity;
        uint32_t capacity;
        bool nullOutput;
    } cases[] = {
        {"no buffer", false, 0, true},
        {"capacity 0", true, 0, false},
        {"capacity 100", true, 100, false},
        {"capacity 600: room for this sale's records but not for the largest answer", true, 600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReloadLibrary();
        fake_.Reset();
        ConnectModule();
        if (c.setCapacity) {
            ASSERT_EQ(api_.SET_OUTPUT_SIZE(c.capacity), RC_OK);
        }
        ASSERT_EQ(SetRates("1900", "700", "0", "0", "0", "0"), RC_OK);
        ASSERT_EQ(AddItem("bread", {"250", "", "", "", "", "", "", ""}), RC_OK);
        EXPECT_EQ(Transact({}, c.nullOutput ? nullptr : Output()), RC_OUTPUT_BUFFER);
        EXPECT_THAT(SentRecords(), IsEmpty()) << "the module never saw the sale";
        // Only a real buffer with some capacity can be given the empty text. With null or zero
        // capacity there is nowhere to write it.
        if (!c.nullOutput && c.capacity > 0) {
            EXPECT_EQ(OutputString(), "") << "the buffer keeps the empty text";
        }
        // The capacity goes back to 4096 so that the follow-up sale has room.
        ASSERT_EQ(api_.SET_OUTPUT_SIZE(4096), RC_OK);
        ExpectItemsConsumed();
    }
}

// The room a sale needs: its item list in Base64 plus 1939 bytes, enough for the largest
// answer the module can give.
uint32_t NeededCapacity(std::size_t itemListBytes) {
    // The item list's Base64 length is 4 * ceil(n / 3). Example: 200 items of 14 bytes make 2800
    // bytes, which need 3736 characters, plus 1939 gives 5675.
    return static_cast<uint32_t>(1939 + 4 * ((itemListBytes + 2) / 3));
}

TEST_F(SignTransactionTest, ABasketTooLargeForTheBufferIsRefusedBeforeSigningAndSignedWithTheRoomItNeeds) {
    const struct {
        const char* name;
        int items;
        std::function<int32_t()> addItem;
        std::size_t itemBytes;
    } baskets[] = {
        {"200 one-line items", 200,
         [this] { return AddItem("bread", {"350", "", "", "", "", "", "", ""}); }, 14},
        {"25 items with every field full", 25,
         [this] {
             return api_.QOR_ADD_ITEM("1234567890.12345", "shorttxt", "alongitemtext123", "Y", "Y", "-12345678",
                                      "123456789", "1", "2", "3", "4", "", "");
         },
         2 + 16 + 2 + 8 + 2 + 16 + 2 + 2 + 2 + 5 + 2 + 5 + 4 * (2 + 1)},
    };
    for (const auto& basket : baskets) {
        SCOPED_TRACE(basket.name);
        const std::size_t itemListBytes = basket.items * basket.itemBytes;
        for (const bool withRoom : {false, true}) {
            SCOPED_TRACE(withRoom ? "with the room it needs" : "with the default 4096 bytes");
            ReloadLibrary();
            fake_.Reset();
            ConnectModule();
            if (withRoom) {
                ASSERT_EQ(api_.SET_OUTPUT_SIZE(NeededCapacity(itemListBytes)), RC_OK);
            } else {
                // Each basket must outgrow the default, or the run without room could not show a
                // refusal.
                ASSERT_GT(NeededCapacity(itemListBytes), 4096u);
            }
            ASSERT_EQ(SetRates("1900", "700", "1000", "1300", "500", "0"), RC_OK);
            for (int i = 0; i < basket.items; ++i) ASSERT_EQ(basket.addItem(), RC_OK);
            // The buffer is as large as the needed room, which is never smaller than the capacity
            // the library was given. It is filled with 0x7F so that untouched bytes stay
            // recognisable.
            buffer_.assign(NeededCapacity(itemListBytes), '\x7f');
            const int32_t result = Transact();
            if (withRoom) {
                ASSERT_EQ(result, RC_OK);
                const Records records = SplitRecords(OutputString());
                EXPECT_THAT(Tags(records), ElementsAre("ITL", "C7", "REQ", "RES", "C4", "C5", "CB", "9E", "QR"));
                // ITL carries the whole item list: its length is the Base64 size of itemListBytes.
                EXPECT_EQ(records[0].second.size(), 4 * ((itemListBytes + 2) / 3)) << "the item list's size";
            } else {
                EXPECT_EQ(result, RC_OUTPUT_BUFFER);
                EXPECT_THAT(SentRecords(), IsEmpty());
                EXPECT_EQ(OutputString(), "");
            }
        }
    }
}

// The largest answer the module can give: 258 bytes (256 for Le 00 and a status word left in
// by the driver), spent where the records grow most: one C4 character, the longest C5 and CB
// numbers, a 241-byte signature.
std::string LargestSignAnswer() {
    // Seventeen bytes of fields followed by 241 signature bytes, which 9E's length byte F1
    // announces, make the 258 bytes checked below.
    std::string answer = "04 01 41 C5 04 80 00 00 00 CB 04 80 00 00 00 9E F1";
    for (int i = 0; i < 241; ++i) answer += " 5A";
    return answer;
}

TEST_F(SignTransactionTest, TheRoomCheckedBeforeSigningHoldsTheLargestAnswerExactly) {
    const std::string largest = LargestSignAnswer();
    ASSERT_EQ(velmora::sign_test::SpacedBytes(largest), 258u);
    const auto sell = [&](uint32_t capacity) {
        ReloadLibrary();
        fake_.Reset();
        LoadFakeDriver();
        ScriptModule(kSecondGeneration);
        ScriptSignAnswer(largest);
        EXPECT_EQ(api_.SET_OUTPUT_SIZE(capacity), RC_OK);
        buffer_.assign(4096, '\x7f');
        EXPECT_EQ(SetRates("1900", "700", "0", "0", "0", "0"), RC_OK);
        EXPECT_EQ(AddItem("bread", {"250", "", "", "", "", "", "", ""}), RC_OK);
        return Transact();
    };
    uint32_t refused = 0;
    uint32_t signs = 4096;
    // Binary search keeping two facts true: capacity refused fails and capacity signs succeeds. It
    // ends at the smallest capacity that signs. Each probe reloads the library, so no state is
    // shared between probes.
    while (signs - refused > 1) {
        const uint32_t middle = refused + (signs - refused) / 2;
        (sell(middle) == RC_OK ? signs : refused) = middle;
    }
    ASSERT_EQ(sell(signs), RC_OK);
    // The records are exactly one byte shorter than the smallest capacity that signs.
    EXPECT_EQ(OutputString().size() + 1, signs) << "the largest answer fills the room to the byte";
    EXPECT_THAT(Tags(SplitRecords(OutputString())),
                ElementsAre("ITL", "C7", "REQ", "RES", "C4", "C5", "CB", "9E", "QR"));
    // One byte under the threshold, far under it and a capacity of 1 are all refused before the
    // module signs.
    for (const uint32_t capacity : {signs - 1, signs - 100, 1u}) {
        SCOPED_TRACE(capacity);
        EXPECT_EQ(sell(capacity), RC_OUTPUT_BUFFER);
        EXPECT_THAT(SentRecords(), IsEmpty());
    }
}

// The module has signed once it answers: an answer beyond the largest it can give is still
// delivered when it decodes and its records fit, and the copy stays all or nothing.
TEST_F(SignTransactionTest, AnAnswerLongerThanTheModuleCanGiveIsDeliveredWhenItDecodesAndFits) {
    const std::string largest = LargestSignAnswer();
    std::string longTail;
    for (int i = 0; i < 3000; ++i) longTail += " 90";
    std::string longC4 = "04 64";
    for (int i = 0; i < 100; ++i) longC4 += " 41";
    const struct {
        const char* name;
        std::string answer;
        int32_t code;
    } cases[] = {
        {"one byte over", largest + " 00", RC_OK},
        {"a status word after a whole answer", std::string(kSignAnswer) + longTail.substr(0, 3 * 300), RC_OK},
        {"records beyond the buffer", std::string(kSignAnswer) + longTail, RC_OUTPUT_BUFFER},
        {"undecodable", "04 00 C5 00 CB 01 01 9E 00" + longTail.substr(0, 3 * 300), RC_BAD_RESPONSE},
        {"signature cut short", longC4 + " C5 01 01 CB 01 01 9E FF" + longTail.substr(0, 3 * 200), RC_BAD_RESPONSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReloadLibrary();
        fake_.Reset();
        LoadFakeDriver();
        ScriptModule(kSecondGeneration);
        ScriptSignAnswer(c.answer);
        buffer_.assign(4096, '\x7f');
        ASSERT_EQ(SetRates("1900", "700", "0", "0", "0", "0"), RC_OK);
        ASSERT_EQ(AddItem("bread", {"250", "", "", "", "", "", "", ""}), RC_OK);
        // Every answer here is longer than the largest the module can give, so each case goes
        // beyond the room checked before signing.
        ASSERT_GT(velmora::sign_test::SpacedBytes(c.answer), 258u);

        EXPECT_EQ(Transact(), c.code);
        EXPECT_EQ(SentRecords().size(), 1u) << "the module signed";
        if (c.code == RC_OK) {
            const Records records = SplitRecords(OutputString());
            ASSERT_THAT(Tags(records), ElementsAre("ITL", "C7", "REQ", "RES", "C4", "C5", "CB", "9E", "QR"));
            const std::size_t answerBytes = velmora::sign_test::SpacedBytes(c.answer);
            // RES is the Base64 of the whole answer, extra bytes included.
            EXPECT_EQ(records[3].second.size(), 4 * ((answerBytes + 2) / 3)) << "RES holds every byte";
        } else {
            EXPECT_EQ(OutputString(), "");
            // Only the first of the 4096 bytes was written, for the empty text; the other 4095
            // still hold 0x7F.
            EXPECT_EQ(std::count(buffer_.begin() + 1, buffer_.end(), '\x7f'), 4095) << "nothing copied";
        }
    }
}

TEST_F(SignTransactionTest, AForgedC4NeverReachesTheHost) {
    LoadFakeDriver();
    ScriptModule(kSecondGeneration);
    // C4 "X\nC5;999999\n9E;FORGED": its line feeds would start records of their own.
    std::string c4 = "X\nC5;999999\n9E;FORGED";
    // The answer is 04, then C4's length byte, then the bytes of the text, so the line feeds reach
    // the library inside C4's value.
    const std::string answer = "04 " + velmora::sign_test::HexByte(c4.size()) + SpacedHexOf(c4);
    ScriptSignAnswer(answer + " C5 01 07 CB 01 07 9E 02 AB CD");
    ASSERT_EQ(SetRates("1900", "700", "0", "0", "0", "0"), RC_OK);
    // The answer is refused whole because C4 holds line feeds, so no line that looks forged can
    // appear in the output.
    EXPECT_EQ(Transact(), RC_BAD_RESPONSE);
    EXPECT_EQ(OutputString(), "");
}

// Ways the information read fails once: the module refuses it (a status word as the driver's
// result), the card goes away, or the answer does not decode.
struct FailedRead {
    const char* name;
    int32_t result;
    const char* answer;
    int32_t code;  // what the sale gets
};
const FailedRead kFailedReads[] = {
    {"status word 6A82", 0x6A82, "", 0x6A82},
    {"card removed", 4, "", 4},
    {"undecodable", 0, "01 F1 07 C2 09 51 4F 52", RC_BAD_RESPONSE},  // ends inside the version text
};

// The fields that each generation adds for slot 1 sold, a marked item and slot 8 in use.
struct GenerationFields {
    const char* version;
    std::vector<RecordField> totals;
};
const std::string kSlotOneGroup = "D802250CDA02040CDB021900";
const GenerationFields kGenerations[] = {
    {kFirstGeneration, {{"E1", kSlotOneGroup}, {"E7", "D802300D"}, {"E8", "D802120C"}}},
    {kSecondGeneration, {{"D7", ""}, {"E1", kSlotOneGroup + "D602250C"}}},
};
// The same basket as the generation cases: slot 1 sells 250, the -300 in slot 7 marks the item and
// 120 uses slot 8.
const Amounts kMarkedItem = {"250", "", "", "", "", "", "-300", "120"};

TEST_F(SignTransactionTest, AFailedInformationReadRefusesTheSaleBeforeTheModuleSignsIt) {
    for (const GenerationFields& generation : kGenerations) {
        for (const FailedRead& failed : kFailedReads) {
            SCOPED_TRACE(std::string(generation.version) + ", " + failed.name);
            ReloadLibrary();
            fake_.Reset();
            LoadFakeDriver();
            fake_.Script(kGetInformation, failed.result, failed.answer);  // once, before the standing answer
            ScriptModule(generation.version);
            ScriptSignAnswer();
            ASSERT_EQ(SetRates("1900", "0", "0", "0", "0", "0"), RC_OK);
            // Not marked: only the transaction reads the module.
            ASSERT_EQ(AddItem("x", {"250", "", "", "", "", "", "", "120"}), RC_OK);
            // Setting rates and adding an unmarked item do not reach the driver.
            ASSERT_THAT(fake_.Calls(), IsEmpty());

            EXPECT_EQ(Transact(), failed.code);
            EXPECT_EQ(OutputString(), "");
            EXPECT_THAT(SentRecords(), IsEmpty()) << "nothing was sent for signing";
            // The single read is the failed one: the sale is refused without a second try.
            EXPECT_EQ(CountCommands(kGetInformation), 1);

            // The items went with the refused sale; the same sale added again signs with the
            // generation's fields once the read succeeds.
            ASSERT_EQ(AddItem("x", kMarkedItem), RC_OK);
            ASSERT_EQ(Transact(), RC_OK);
            ASSERT_EQ(SentRecords().size(), 1u);
            EXPECT_EQ(TotalsFields(), generation.totals);
        }
    }
}

TEST_F(SignTransactionTest, AMarkedItemWhoseReadFailedRefusesTheSaleBeforeTheModuleSignsIt) {
    for (const GenerationFields& generation : kGenerations) {
        for (const FailedRead& failed : kFailedReads) {
            SCOPED_TRACE(std::string(generation.version) + ", " + failed.name);
            ReloadLibrary();
            fake_.Reset();
            LoadFakeDriver();
            fake_.Script(kGetInformation, failed.result, failed.answer);
            ScriptModule(generation.version);
            ScriptSignAnswer();
            ASSERT_EQ(SetRates("1900", "0", "0", "0", "0", "0"), RC_OK);
            // The item's own read failed, yet QOR_ADD_ITEM still returns RC_OK. The failure is
            // kept and reported by the transaction.
            EXPECT_EQ(AddItem("x", kMarkedItem), RC_OK) << "the item keeps its result";
            // A later marked item reads the generation: the first one still lacks its fields.
            EXPECT_EQ(AddItem("y", {"", "", "", "", "", "", "0", ""}), RC_OK);
            // The second read succeeded, yet the sale below still fails with the first read's
            // code, so a later good read does not clear an earlier failure.
            EXPECT_EQ(CountCommands(kGetInformation), 2);

            EXPECT_EQ(Transact(), failed.code);
            EXPECT_EQ(OutputString(), "");
            EXPECT_THAT(SentRecords(), IsEmpty()) << "nothing was sent for signing";

            ASSERT_EQ(AddItem("x", kMarkedItem), RC_OK);
            ASSERT_EQ(Transact(), RC_OK) << "the failed read went with the items";
            EXPECT_EQ(TotalsFields(), generation.totals);
        }
    }
}

TEST_F(SignTransactionTest, EmptyingTheItemsForgetsAFailedReadOfAMarkedItem) {
    const struct {
        const char* name;
        std::function<int32_t()> emptyItems;
    } cases[] = {
        {"QOR_RESET_ITEMS", [this] { return api_.QOR_RESET_ITEMS(); }},
        {"QOR_SET_USS", [this] { return SetRates("1900", "0", "0", "0", "0", "0"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReloadLibrary();
        fake_.Reset();
        LoadFakeDriver();
        // The first information read fails with result 4; later reads get the standing version.
        fake_.Script(kGetInformation, 4, "");
        ScriptModule(kSecondGeneration);
        ScriptSignAnswer();
        ASSERT_EQ(SetRates("1900", "0", "0", "0", "0", "0"), RC_OK);
        ASSERT_EQ(AddItem("x", kMarkedItem), RC_OK);
        // Both calls empty the items, and with them the failed read of the marked item, so a plain
        // item added afterwards signs.
        ASSERT_EQ(c.emptyItems(), RC_OK);
        ASSERT_EQ(AddItem("x", {"250", "", "", "", "", "", "", ""}), RC_OK);
        EXPECT_EQ(Transact(), RC_OK);
        EXPECT_EQ(SentRecords().size(), 1u);
    }
}

TEST_F(SignTransactionTest, AnswerBytesAfterTheSignatureReachResAndQrOnly) {
    ConnectModule();
    // The fake starts afresh, so only the scripts below answer the sale.
    fake_.Reset();
    ScriptModule(kSecondGeneration);
    // The signature is empty and two bytes follow it. There is no 9E record in the output, and the
    // two bytes appear only inside RES and QR.
    ScriptSignAnswer("04 01 41 C5 01 01 CB 01 02 9E 00 90 00");
    // No items are added, so ITL is present but empty.
    ASSERT_EQ(SetRates("0", "0", "0", "0", "0", "0"), RC_OK);
    ASSERT_EQ(Transact(), RC_OK);
    const Records records = SplitRecords(OutputString());
    EXPECT_THAT(Tags(records), ElementsAre("ITL", "C7", "REQ", "RES", "C4", "C5", "CB", "QR"));
    EXPECT_THAT(records, Contains(Pair("RES", "BAFBxQEBywECngCQAA==")));
    // The 42 record bytes fill whole Base64 groups: the answer's own groups end the QR text.
    EXPECT_THAT(records, Contains(Pair("QR", ::testing::EndsWith("BAFBxQEBywECngCQAA=="))));
    EXPECT_THAT(records, Contains(Pair("C4", "A")));
    for (const auto& record : records) {
        if (record.first == "QR") {
            // Every QR record is checked: none may contain '+' or '/'.
            EXPECT_EQ(record.second.find_first_of("+/"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace velmora_test
