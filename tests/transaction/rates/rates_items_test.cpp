// The rate table, the item list and the rate slots, read through the operations that the
// transaction uses. The work runs under the same failure guard as QOR_ADD_ITEM and QOR_SET_USS.
#include <gmock/gmock.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/failure_guard.h"
#include "codec/hex.h"
#include "support/module_answers.h"
#include "number_format_fixture.h"
#include "support/library_parts.h"
#include "transaction/rates_and_items.h"

namespace velmora {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using velmora_test::InformationAnswer;
using velmora_test::kGetInformationData;

using Rates = std::array<std::string_view, 6>;

// QOR_ADD_ITEM's thirteen texts, empty unless named.
struct Item {
    std::string_view quantity = "";
    std::string_view shortText = "";
    std::string_view text = "";
    std::string_view flagAA = "";
    std::string_view flagAB = "";
    std::array<std::string_view, 8> amounts = {};
};

class RatesItemsTest : public NumberFormatTest {
protected:
    void SetUp() override {
        fake_.Reset();
        parts_.LoadFakeDriver();
        // A fresh card session: the module generation is not known yet.
        ASSERT_EQ(parts_.card.EnsureReady(), RC_OK);
        fake_.Reset();
        ASSERT_EQ(Set({"0", "0", "0", "0", "0", "0"}), RC_OK);
    }

    ResultCode Set(const Rates& rates, std::string_view net = "N") {
        return RunGuarded(RC_BAD_RATES, [&] { return SetRates(parts_.sale, rates, net, separators_); });
    }
    ResultCode Add(const Item& item) {
        const ItemTexts texts{item.quantity, item.shortText, item.text, item.flagAA, item.flagAB, item.amounts};
        return RunGuarded(RC_CONVERSION_FAILED, [&] { return AddItem(parts_.sale, texts, separators_, parts_.module); });
    }
    void ResetItems() { velmora::ResetItems(parts_.sale); }
    ByteView ItemList() const { return parts_.sale.itemList; }
    std::string List() const { return BytesToApduText(ItemList()); }
    bool RatesSet() const { return parts_.sale.ratesSet; }
    bool NetPricing() const { return parts_.sale.netPricing; }
    RateSlotValues ReadRateSlot(int slot) const { return velmora::ReadRateSlot(parts_.sale, slot); }
    bool SlotMarked(int slot) const { return velmora::SlotMarked(parts_.sale, slot); }
    std::vector<double> SlotRates() const {
        std::vector<double> rates;
        for (int slot = 1; slot <= kRateSlotCount; ++slot) rates.push_back(ReadRateSlot(slot).rate);
        return rates;
    }
    int InformationReads() const {
        int reads = 0;
        for (const std::string& command : fake_.Commands()) reads += command == kGetInformationData;
        return reads;
    }
    void AnswerVersion(const std::string& version) const {
        fake_.Script(kGetInformationData, RC_OK, InformationAnswer(version), FAKE_ALWAYS);
    }

    velmora_test::FakeDriver fake_;
    velmora_test::LibraryParts parts_;
};

TEST_F(RatesItemsTest, RatesGoToTheSlotsAndTheItemListStartsEmpty) {
    ASSERT_EQ(Add({.text = "bread", .amounts = {"100"}}), RC_OK);
    ASSERT_EQ(Set({"2000", "1000", "1300", "0", "0", "0"}, "N"), RC_OK);
    EXPECT_TRUE(RatesSet());
    EXPECT_FALSE(NetPricing());
    EXPECT_EQ(SlotRates(), (std::vector<double>{0.2, 0.1, 0.13, 0, 0, 0, 0, 0}));
    EXPECT_THAT(ItemList(), IsEmpty());
    EXPECT_EQ(ReadRateSlot(1).total, 0);

    ASSERT_EQ(Set({"770", "1950.5", " 5e2 ", "+0", "9999", "9999.4"}, "Y"), RC_OK);
    EXPECT_TRUE(NetPricing());
    EXPECT_EQ(SlotRates(), (std::vector<double>{770 / 10000.0, 1950.5 / 10000.0, 500 / 10000.0, 0,
                                                9999 / 10000.0, 9999.4 / 10000.0, 0, 0}));
}

TEST_F(RatesItemsTest, NetPricingOnlyForExactlyYOrLowerY) {
    for (const std::string_view flag : {"Y", "y"}) {
        ASSERT_EQ(Set({"0", "0", "0", "0", "0", "0"}, flag), RC_OK);
        EXPECT_TRUE(NetPricing()) << flag;
    }
    for (const std::string_view flag : {"N", "", "yes", "YY", " Y", "1"}) {
        ASSERT_EQ(Set({"0", "0", "0", "0", "0", "0"}, flag), RC_OK);
        EXPECT_FALSE(NetPricing()) << flag;
    }
}

TEST_F(RatesItemsTest, ABadRateFailsAndKeepsOnlyTheEntriesBeforeIt) {
    // Not numbers, and rates the record's four packed digits cannot hold.
    for (const std::string_view bad : {"", "abc", "1,5", "0x10", "inf", "nan", "-1", "-0.6", "10000",
                                       "9999.5", "1e999", "-1e999"}) {
        ASSERT_EQ(Set({"100", "200", "300", "400", "500", "600"}, "Y"), RC_OK);
        ASSERT_EQ(Add({.amounts = {"50"}}), RC_OK);
        const std::string listBefore = List();

        EXPECT_EQ(Set({"1000", "2000", "3000", bad, "5000", "6000"}, "N"), RC_BAD_RATES) << bad;
        EXPECT_FALSE(RatesSet()) << bad;
        EXPECT_TRUE(NetPricing()) << "left as it was";
        EXPECT_EQ(List(), listBefore) << bad;
        EXPECT_EQ(ReadRateSlot(1).total, 50) << bad;
        EXPECT_EQ(ReadRateSlot(1).rate, 0.01) << "slots take rates only at a reset";

        ResetItems();
        EXPECT_EQ(SlotRates(), (std::vector<double>{0.1, 0.2, 0.3, 0.04, 0.05, 0.06, 0, 0})) << bad;
    }
}

TEST_F(RatesItemsTest, RatesThatRoundIntoTheRecordsRangeAreAccepted) {
    // -0.5 is a tie in double precision and rounds to 0, as the record rounds it.
    ASSERT_EQ(Set({"-0.4", "9999.49", "-0.5", "-0", "0.004", "1e-300"}), RC_OK);
    EXPECT_TRUE(RatesSet());
}

TEST_F(RatesItemsTest, GrossAmountsContainTheTaxNetAmountsBearItOnTop) {
    ASSERT_EQ(Set({"2000", "1000", "0", "0", "0", "0"}, "N"), RC_OK);
    ASSERT_EQ(Add({.amounts = {"1200", "1100"}}), RC_OK);
    ASSERT_EQ(Add({.amounts = {"600"}}), RC_OK);
    EXPECT_EQ(ReadRateSlot(1).total, 1800);
    EXPECT_NEAR(ReadRateSlot(1).tax, 300, 1e-9);
    EXPECT_NEAR(ReadRateSlot(2).tax, 100, 1e-9);

    ASSERT_EQ(Set({"2000", "1000", "0", "0", "0", "0"}, "y"), RC_OK);
    ASSERT_EQ(Add({.amounts = {"1200", "1100"}}), RC_OK);
    EXPECT_EQ(ReadRateSlot(1).total, 1200);
    EXPECT_NEAR(ReadRateSlot(1).tax, 240, 1e-9);
    EXPECT_NEAR(ReadRateSlot(2).tax, 110, 1e-9);
    EXPECT_EQ(ReadRateSlot(1).negativeTotal, 0);
}

TEST_F(RatesItemsTest, NegativeAmountsCountInTheTotalAndAsMagnitudes) {
    ASSERT_EQ(Set({"2000", "0", "0", "0", "0", "0"}, "N"), RC_OK);
    ASSERT_EQ(Add({.amounts = {"-500"}}), RC_OK);
    ASSERT_EQ(Add({.amounts = {"800"}}), RC_OK);
    ASSERT_EQ(Add({.amounts = {"-2147483648"}}), RC_OK);
    const RateSlotValues slot = ReadRateSlot(1);
    EXPECT_EQ(slot.total, 300.0 - 2147483648.0);
    EXPECT_EQ(slot.negativeTotal, 500.0 + 2147483648.0);
    EXPECT_NEAR(slot.tax, (300.0 - 2147483648.0) / 6, 1e-5);
    EXPECT_EQ(List(), "A0 01 31 A2 00 B1 02 50 0D A0 01 31 A2 00 B1 02 80 0C A0 01 31 A2 00 B1 06 02 14 74 83 64 8D");
}

TEST_F(RatesItemsTest, FieldsComeInTheirOrder) {
    ASSERT_EQ(Add({.quantity = "2",
                   .shortText = "Coffee Beans XL",
                   .text = "Bread, whole grain",
                   .flagAA = "Y",
                   .flagAB = "y",
                   .amounts = {"100", "-12", "0", "", "5", "007", "", "3"}}),
              RC_OK);
    EXPECT_EQ(List(),
              "A0 01 32 A1 08 63 6F 66 66 65 65 62 65 A2 10 62 72 65 61 64 23 77 68 6F 6C 65 67 72 61 69 6E "
              "AA 00 AB 00 B1 02 10 0C B2 02 01 2D B5 01 5C B6 01 7C");
    EXPECT_EQ(ReadRateSlot(3).total, 0) << "an amount 0 books nothing";
    EXPECT_EQ(ReadRateSlot(8).total, 3) << "slot 8 is booked without a field";
    EXPECT_EQ(ReadRateSlot(8).tax, 0);
    EXPECT_THAT(fake_.Commands(), IsEmpty()) << "an unmarked item does not ask the module";
}

TEST_F(RatesItemsTest, OptionalFieldsAndTheDefaultQuantity) {
    ASSERT_EQ(Add({.flagAA = "N", .flagAB = "yes"}), RC_OK);
    EXPECT_EQ(List(), "A0 01 31 A2 00") << "no A1, an empty A2, no flags";
    ResetItems();
    ASSERT_EQ(Add({.quantity = "0.0078125", .shortText = "  ", .text = "Item-Nr.12345678901234"}), RC_OK);
    EXPECT_EQ(List(), "A0 08 30 2E 30 30 37 38 31 32 A1 00 A2 10 69 74 65 6D 23 6E 72 23 31 32 33 34 35 36 37 38");
    ResetItems();
    ASSERT_EQ(Add({.quantity = "0.000005"}), RC_OK);
    EXPECT_EQ(List(), "A0 04 35 45 2D 36 A2 00");
}

TEST_F(RatesItemsTest, QuantitiesThatFailLeaveNothingBehind) {
    struct Case {
        std::string_view quantity;
        ResultCode result;
    };
    for (const Case& c : {Case{"-123456789.123456", RC_BAD_QUANTITY}, Case{"9300000000000", RC_BAD_QUANTITY},
                          Case{"1e999", RC_BAD_QUANTITY}, Case{"abc", RC_CONVERSION_FAILED},
                          Case{"1,5", RC_CONVERSION_FAILED}, Case{"0x1", RC_CONVERSION_FAILED}}) {
        EXPECT_EQ(Add({.quantity = c.quantity, .text = "x", .flagAA = "Y", .amounts = {"5", "6", "", "", "", "", "7", "8"}}),
                  c.result)
            << c.quantity;
        EXPECT_THAT(ItemList(), IsEmpty()) << c.quantity;
        for (int slot = 1; slot <= kRateSlotCount; ++slot) EXPECT_EQ(ReadRateSlot(slot).total, 0) << c.quantity;
    }
    ASSERT_EQ(Add({.quantity = "-12345678.123456"}), RC_OK) << "sixteen characters still fit";
    EXPECT_EQ(ItemList()[1], 16);
}

TEST_F(RatesItemsTest, AFailingAmountKeepsWhatCameBeforeIt) {
    ASSERT_EQ(Set({"2000", "1000", "0", "0", "0", "0"}, "N"), RC_OK);
    ASSERT_EQ(Add({.amounts = {"1"}}), RC_OK);
    EXPECT_EQ(Add({.quantity = "3", .amounts = {"100", "50", "abc", "9"}}), RC_CONVERSION_FAILED);
    EXPECT_EQ(List(), "A0 01 31 A2 00 B1 01 1C A0 01 33 A2 00 B1 02 10 0C B2 02 05 0C");
    EXPECT_EQ(ReadRateSlot(1).total, 101);
    EXPECT_EQ(ReadRateSlot(2).total, 50);
    EXPECT_EQ(ReadRateSlot(4).total, 0);

    EXPECT_EQ(Add({.amounts = {"", "", "", "", "", "", "x"}}), RC_CONVERSION_FAILED) << "slot 7 reads the same";
    EXPECT_EQ(Add({.amounts = {"", "", "", "", "", "", "", "2147483648"}}), RC_CONVERSION_FAILED);
}

TEST_F(RatesItemsTest, AmountsMustBeWholeDecimalNumbersOf32Bits) {
    for (const std::string_view bad : {"+5", " 5", "5 ", "0x10", "1.5", "1,5", "1e3", "-", "--5", "5-", "-+5",
                                       "2147483648", "-2147483649", "99999999999999999999", "\xD9\xA1"}) {
        ResetItems();
        EXPECT_EQ(Add({.amounts = {bad}}), RC_CONVERSION_FAILED) << bad;
        EXPECT_EQ(List(), "A0 01 31 A2 00") << bad;
        EXPECT_EQ(ReadRateSlot(1).total, 0) << bad;
    }
    ResetItems();
    ASSERT_EQ(Add({.amounts = {"2147483647", "-2147483648", "-0", "000"}}), RC_OK);
    EXPECT_EQ(List(), "A0 01 31 A2 00 B1 06 02 14 74 83 64 7C B2 06 02 14 74 83 64 8D");
    EXPECT_EQ(ReadRateSlot(1).total, 2147483647.0);
    EXPECT_EQ(ReadRateSlot(2).total, -2147483648.0);
}

TEST_F(RatesItemsTest, MarkedItemsOnAFirstGenerationModule) {
    AnswerVersion("QOR T.1.1");
    ASSERT_EQ(Add({.flagAB = "Y", .amounts = {"100", "", "", "", "", "", "0"}}), RC_OK);
    ASSERT_EQ(Add({.amounts = {"20", "", "", "", "", "", "40", "5"}}), RC_OK);
    EXPECT_EQ(List(), "A0 01 31 A2 00 AB 00 B1 02 10 0C A0 01 31 A2 00 B1 02 02 0C") << "no AC field";
    EXPECT_EQ(InformationReads(), 1) << "the generation is read once";
    EXPECT_EQ(ReadRateSlot(1).markedTotal, 120);
    EXPECT_EQ(ReadRateSlot(7).total, 40);
    EXPECT_EQ(ReadRateSlot(7).markedTotal, 40);
    EXPECT_EQ(ReadRateSlot(8).markedTotal, 5);
    for (int slot = 1; slot <= kRateSlotCount; ++slot) EXPECT_FALSE(SlotMarked(slot)) << slot;
}

TEST_F(RatesItemsTest, MarkedItemsOnASecondGenerationModule) {
    AnswerVersion("QOR T.2 rev 4");
    ASSERT_EQ(Add({.flagAB = "Y", .amounts = {"100", "", "", "", "", "", "0"}}), RC_OK);
    ASSERT_EQ(Add({.amounts = {"", "30"}}), RC_OK);
    ASSERT_EQ(Add({.amounts = {"", "", "", "", "", "", "40"}}), RC_OK);
    EXPECT_EQ(List(), "A0 01 31 A2 00 AB 00 AC 00 B1 02 10 0C A0 01 31 A2 00 B2 02 03 0C A0 01 31 A2 00 AC 00");
    EXPECT_EQ(InformationReads(), 1);
    EXPECT_TRUE(SlotMarked(1));
    EXPECT_EQ(ReadRateSlot(1).markedTotal, 100);
    EXPECT_FALSE(SlotMarked(2)) << "the item in slot 2 is not marked";
    EXPECT_EQ(ReadRateSlot(2).markedTotal, 0);
    EXPECT_TRUE(SlotMarked(7));
    EXPECT_EQ(ReadRateSlot(7).markedTotal, 40);
    EXPECT_EQ(ReadRateSlot(7).total, 40);

    ResetItems();
    for (int slot = 1; slot <= kRateSlotCount; ++slot) EXPECT_FALSE(SlotMarked(slot)) << slot;
}

TEST_F(RatesItemsTest, AModuleThatCannotBeReadLeavesTheItemUnmarkedButBooked) {
    fake_.Script(kGetInformationData, 0x6A82, "", FAKE_ALWAYS);
    ASSERT_EQ(Add({.amounts = {"100", "", "", "", "", "", "1"}}), RC_OK);
    ASSERT_EQ(Add({.amounts = {"100", "", "", "", "", "", "1"}}), RC_OK);
    EXPECT_EQ(List(), "A0 01 31 A2 00 B1 02 10 0C A0 01 31 A2 00 B1 02 10 0C");
    EXPECT_EQ(InformationReads(), 2) << "an unknown generation is asked again";
    EXPECT_FALSE(SlotMarked(1));
    EXPECT_EQ(ReadRateSlot(1).markedTotal, 200);

    // An answer that does not decode counts as unknown too.
    fake_.Reset();
    fake_.Script(kGetInformationData, RC_OK, "00 00", FAKE_ALWAYS);
    ASSERT_EQ(Add({.amounts = {"", "", "", "", "", "", "1"}}), RC_OK);
    EXPECT_THAT(fake_.Commands(), Contains(kGetInformationData));
    EXPECT_EQ(List(), "A0 01 31 A2 00 B1 02 10 0C A0 01 31 A2 00 B1 02 10 0C A0 01 31 A2 00");
}

TEST_F(RatesItemsTest, ResetEmptiesTheListAndTheSlotsAndKeepsTheRates) {
    ASSERT_EQ(Set({"2000", "700", "0", "0", "0", "0"}, "Y"), RC_OK);
    ASSERT_EQ(Add({.amounts = {"-100", "200", "", "", "", "", "5", "6"}}), RC_OK);
    ResetItems();
    EXPECT_THAT(ItemList(), IsEmpty());
    for (int slot = 1; slot <= kRateSlotCount; ++slot) {
        const RateSlotValues s = ReadRateSlot(slot);
        EXPECT_EQ(s.total, 0);
        EXPECT_EQ(s.negativeTotal, 0);
        EXPECT_EQ(s.tax, 0);
        EXPECT_EQ(s.markedTotal, 0);
    }
    EXPECT_EQ(SlotRates(), (std::vector<double>{0.2, 0.07, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(RatesSet());
    EXPECT_TRUE(NetPricing());
    EXPECT_EQ(ReadRateSlot(0).total, 0) << "slots outside 1 to 8 read as empty";
    EXPECT_FALSE(SlotMarked(9));
}

// Under a decimal-comma locale (LC_ALL or LANG de_DE.UTF-8): the separators the platform
// reports at load.
TEST_F(RatesItemsTest, DecimalCommaLocale) {
    const platform::NumberFormat user = platform::ReadUserNumberFormat();
    if (user.decimalSeparator != ",") {
        if (std::getenv("VELMORA_DECIMAL_COMMA_RUN") != nullptr) {
            FAIL() << "the decimal-comma run found " << Describe(user);
        }
        GTEST_SKIP() << "the user's locale has " << Describe(user) << "; run with LC_ALL=de_DE.UTF-8";
    }
    UseNumberFormat(user);
    ASSERT_EQ(Set({"1900", "770,5", "0", "0", "0", "0"}), RC_OK);
    EXPECT_EQ(ReadRateSlot(2).rate, 770.5 / 10000);
    EXPECT_EQ(Set({"1.900", "0", "0", "0", "0", "0"}), RC_BAD_RATES);
    EXPECT_EQ(Set({"19.5", "0", "0", "0", "0", "0"}), RC_BAD_RATES);

    ASSERT_EQ(Set({"0", "0", "0", "0", "0", "0"}), RC_OK);
    ASSERT_EQ(Add({.quantity = "1,5"}), RC_OK);
    EXPECT_EQ(Add({.quantity = "1.5"}), RC_CONVERSION_FAILED);
    EXPECT_EQ(Add({.quantity = "0,0078125"}), RC_OK);
    EXPECT_EQ(List(), "A0 03 31 2E 35 A2 00 A0 08 30 2E 30 30 37 38 31 32 A2 00") << "quantities are written with \".\"";
}

}  // namespace
}  // namespace velmora
