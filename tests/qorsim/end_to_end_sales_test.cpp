// Sales and reports through VELMORA's exports with the emulator as the reader driver: what
// the library sends, the module accepts; what the module signs verifies against its
// certificate; and the report totals add up to the sales signed before them.
#include <algorithm>
#include <map>

#include "qorsim/end_to_end_fixture.h"

namespace qorsim_test {
namespace {

using ::testing::ElementsAre;

TEST_F(EndToEndTest, BookedMonthsFollowTheSales) {
    ASSERT_EQ(api_.QOR_BOOKED_MONTHS(Output()), RC_OK);
    // A fresh module reports no month and an empty CF list.
    EXPECT_EQ(OutputString(), "CD;00/0000\nCF;\n");
    SetRates();
    AddItem("bread", "250");
    Sell("17");
    ASSERT_EQ(api_.QOR_BOOKED_MONTHS(Output()), RC_OK);
    // After one May 2024 sale, CD names that month and CF lists "5 " with a trailing space.
    EXPECT_EQ(OutputString(), "CD;05/2024\nCF;5 \n");
}

class GenerationTest : public EndToEndTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GenerationTest, SalesAreSignedAndTheSignaturesVerify) {
    environment_.Set("QORSIM_GENERATION", GetParam());
    SetRates();
    AddItem("bread", "250");
    AddItem("milk", "120", "-30");
    // From here on, the items and group layout differ between the two generations under test.
    AddItem("deposit", "", "", "", "-25");     // slot 8: E8 on the first generation, D7 on the second
    AddItem("voucher", "", "", "40", "");      // slot 7: E7 on the first generation only
    AddItem("coupon", "-20", "", "0", "");     // marked: D6 in E1 on the second generation only
    const Records first = Sell();
    // The sale counter in C5 rises by one per signed sale and agrees with Information.
    EXPECT_EQ(Value(first, "C5"), "1");
    AddItem("bread", "250");
    const Records second = Sell();
    EXPECT_EQ(Value(second, "C5"), "2");
    EXPECT_EQ(Value(Information(), "C5"), "2");

    // Only the first sale's request is inspected, as it is the one holding every kind of item.
    const std::vector<Element> request = SplitElements(Base64Bytes(Value(first, "REQ")));
    std::vector<std::uint8_t> tags;
    for (const Element& element : request) tags.push_back(element.tag);
    const auto groupE1 = std::find_if(request.begin(), request.end(), [](const Element& e) { return e.tag == 0xE1; });
    ASSERT_NE(groupE1, request.end());
    std::vector<std::uint8_t> e1Tags;
    for (const Element& element : SplitElements(groupE1->value)) e1Tags.push_back(element.tag);
    // Generation 1 carries slots 7 and 8 as E7 and E8 groups with a four-tag E1. Generation 2 has
    // no E7 or E8, sends D7 at top level and adds D6 inside E1.
    if (std::string(GetParam()) == "1") {
        EXPECT_THAT(tags, ElementsAre(0xCD, 0xCE, 0xC6, 0xC7, 0xC8, 0xE1, 0xE2, 0xE7, 0xE8));
        EXPECT_THAT(e1Tags, ElementsAre(0xD8, 0xD9, 0xDA, 0xDB));
    } else {
        EXPECT_THAT(tags, ElementsAre(0xCD, 0xCE, 0xC6, 0xC7, 0xC8, 0xD7, 0xE1, 0xE2));
        EXPECT_THAT(e1Tags, ElementsAre(0xD8, 0xD9, 0xDA, 0xDB, 0xD6));
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, GenerationTest, ::testing::Values("1", "2"),
                         [](const auto& testInfo) { return std::string("Generation") + testInfo.param; });

// Sums the D8 amount of every rate group of a signed request, per group tag ("E1" ...).
void AddSignedTotals(const Records& sale, std::map<std::string, long long>& totals) {
    for (const Element& group : SplitElements(Base64Bytes(Value(sale, "REQ")))) {
        // Only groups E1 through E6 are summed. E7 and E8, which generation 1 uses for slots 7 and
        // 8, never show in report totals.
        if (group.tag <= 0xE0 || group.tag >= 0xE7) continue;
        const std::vector<Element> content = SplitElements(group.value);
        ASSERT_FALSE(content.empty());
        // The group's first element is read as the packed D8 amount and added under a key such as
        // "E1". It matches the report record "E1D8" once "D8" is appended.
        totals[CompactHex({group.tag})] += PackedAmountValue(content[0].value);
    }
}

TEST_F(EndToEndTest, ReportTotalsAreTheSumsOfTheSalesSignedBeforeIt) {
    std::map<std::string, long long> signedTotals;
    SetRates();
    AddItem("bread", "250");
    AddItem("return", "-100", "70");
    // Sale one adds E1 250 - 100 = 150 and E2 70; sale two adds E1 1200 and E2 280. That gives the
    // totals 1350 and 350 below.
    AddSignedTotals(Sell(), signedTotals);
    AddItem("cake", "1200", "-50");
    AddItem("tea", "", "330");
    AddSignedTotals(Sell(), signedTotals);

    const Records report = Report("Y");
    // A report answers with C0 "01", C5 the sales counted so far, and CC 1 for the first report.
    EXPECT_EQ(Value(report, "C0"), "01");
    EXPECT_EQ(Value(report, "C5"), "2");
    EXPECT_EQ(Value(report, "CC"), "1");
    ASSERT_EQ(signedTotals.size(), 2u);
    for (const auto& [group, total] : signedTotals) EXPECT_EQ(Number(Value(report, group + "D8")), total) << group;
    EXPECT_EQ(Number(Value(report, "E1D8")), 250 - 100 + 1200);
    // D9 is 100 for E1 and 50 for E2, each matching the one negative amount in that slot.
    EXPECT_EQ(Number(Value(report, "E1D9")), 100);
    EXPECT_EQ(Value(report, "E1DB"), "1900");
    EXPECT_EQ(Number(Value(report, "E2D8")), 70 - 50 + 330);
    EXPECT_EQ(Number(Value(report, "E2D9")), 50);
    EXPECT_EQ(Value(report, "E2DB"), "0700");
    // No item had a third amount, so no E3 group is reported at all.
    EXPECT_FALSE(Has(report, "E3D8"));

    AddItem("bread", "250");
    AddSignedTotals(Sell(), signedTotals);
    // A report without copies has no REQ record, and Report skips the signature check. CC still
    // rises to 2, and E1 now totals 1600 after the third sale.
    const Records after = Report("N");
    EXPECT_FALSE(Has(after, "REQ"));
    EXPECT_EQ(Value(after, "CC"), "2");
    for (const auto& [group, total] : signedTotals) EXPECT_EQ(Number(Value(after, group + "D8")), total) << group;
}

TEST_F(EndToEndTest, SpanReportAndActivation) {
    SetRates();
    AddItem("bread", "250");
    Sell();
    // The span is given as two YYMMDD dates, and the span report answers with C0 "03" and its own
    // 9E signature.
    ASSERT_EQ(api_.QOR_REPORT_SPAN("2024", "5", "31", "9", "7", "240501", "240531", Output()), RC_OK) << OutputString();
    const Records span = SplitRecords(OutputString());
    EXPECT_EQ(Value(span, "C0"), "03");
    EXPECT_EQ(Number(Value(span, "E1D8")), 250);
    EXPECT_TRUE(Has(span, "9E"));

    ASSERT_EQ(api_.QOR_ACTIVATE("2024", "6", "1", "8", "15", "ABC123", Output()), RC_OK) << OutputString();
    const Records activation = SplitRecords(OutputString());
    EXPECT_EQ(Value(activation, "C0"), "04");
    // The activation date 2024-6-1 comes back as "20240601", and hour 8 with minute 15 as "815".
    EXPECT_EQ(Value(activation, "D2"), "20240601");
    EXPECT_EQ(Value(activation, "D3"), "815");
    EXPECT_EQ(Number(Value(activation, "E1D8")), 250) << "the period the activation closes";

    const Records information = Information();
    EXPECT_EQ(Value(information, "C0"), "01");
    EXPECT_EQ(Value(information, "C4"), Value(activation, "C4")) << "the module's identity, not its activation code";
    // Activation moves the current month to June 2024, and the next report has no E1 totals.
    EXPECT_EQ(Value(information, "CD"), "06/2024");
    EXPECT_FALSE(Has(Report("Y"), "E1D8")) << "totals start again at activation";
}

TEST_F(EndToEndTest, RequestsTheModuleCannotAcceptAreRefusedWithItsStatusWord) {
    // Each of these has one bad field: February 30, an empty year, a four-digit span date, a
    // five-character code, or hour 25. Each is refused with status word 0x6A80 and no output.
    EXPECT_EQ(api_.QOR_REPORT("2024", "2", "30", "9", "7", "N", Output()), 0x6A80);
    EXPECT_EQ(OutputString(), "");
    EXPECT_EQ(api_.QOR_REPORT("", "5", "31", "9", "7", "Y", Output()), 0x6A80) << "an empty year is sent as 00";
    EXPECT_EQ(api_.QOR_REPORT_SPAN("2024", "5", "31", "9", "7", "2405", "240531", Output()), 0x6A80);
    EXPECT_EQ(api_.QOR_ACTIVATE("2024", "6", "1", "8", "15", "ABC12", Output()), 0x6A80);
    EXPECT_EQ(api_.QOR_ACTIVATE("2024", "6", "1", "25", "15", "ABC123", Output()), 0x6A80);
    SetRates();
    AddItem("bread", "250");
    EXPECT_EQ(api_.QOR_TRANSACTION("2024", "2", "30", "14", "30", "pos1", "N", "N", Output()), 0x6A80);
    EXPECT_EQ(OutputString(), "");
    // The refused sale leaves the counter at 0.
    EXPECT_EQ(Value(Information(), "C5"), "0") << "nothing signed";
}

TEST_F(EndToEndTest, TheModuleKeepsItsStateWhenTheHostStartsAgain) {
    SetRates();
    AddItem("bread", "250");
    Sell();
    const Bytes certificate = Certificate();
    ReloadLibrary();
    ASSERT_FALSE(IsEmulatorLoaded()) << "unloading the library unloads the emulator";
    LoadEmulator();
    EXPECT_EQ(Certificate(), certificate);
    SetRates();
    AddItem("bread", "250");
    // The counter continues from the saved state. The report's E1 total of 500 spans both hosts,
    // 250 + 250.
    EXPECT_EQ(Value(Sell(), "C5"), "2");
    EXPECT_EQ(Number(Value(Report("Y"), "E1D8")), 500);
}

struct SaleFaultCase {
    const char* name;
    const char* variable;
    const char* value;
    std::int32_t result;
};

class InjectedSaleFaultTest : public EndToEndTest, public ::testing::WithParamInterface<SaleFaultCase> {};

TEST_P(InjectedSaleFaultTest, AFailedSaleIsNotSignedAndTheNextOneIs) {
    const SaleFaultCase& c = GetParam();
    // Commands: 1 SELECT, 2 GET DATA 01F1, 3 the transaction.
    environment_.Set(c.variable, c.value);
    SetRates();
    AddItem("bread", "250");
    // The fault hits the transaction command, so the call fails and writes nothing.
    EXPECT_EQ(api_.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", Output()), c.result);
    EXPECT_EQ(OutputString(), "");
    AddItem("bread", "250");
    EXPECT_EQ(Value(Sell(), "C5"), "1") << "the failed sale was not signed";
    EXPECT_EQ(Value(Information(), "C5"), "1");
}

// 27264 is 0x6A80, the status word given in the Refused value.
INSTANTIATE_TEST_SUITE_P(Faults, InjectedSaleFaultTest,
                         ::testing::Values(SaleFaultCase{"CardReset", "QORSIM_RESET_AT", "3", 3},
                                           SaleFaultCase{"CardRemoved", "QORSIM_REMOVE_AT", "3", 4},
                                           SaleFaultCase{"Refused", "QORSIM_REFUSE_AT", "3:6A80", 27264}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(EndToEndTest, ASaleWhoseAnswerIsLostIsCountedAndTheCounterShowsIt) {
    // Commands: 1 SELECT, 2 GET DATA 01F1, 3 the transaction, executed and then lost.
    environment_.Set("QORSIM_LOSE_AT", "3");
    SetRates();
    AddItem("bread", "250");
    EXPECT_EQ(Value(Information(), "C5"), "0");
    // The module runs the transaction but the host never gets the answer. The call returns 4, the
    // same code as a removed card.
    EXPECT_EQ(api_.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", Output()), 4);
    EXPECT_EQ(OutputString(), "");
    // Even so the counter reads 1, so a lost answer shows up as a sale counted without reaching
    // the host.
    EXPECT_EQ(Value(Information(), "C5"), "1") << "the module signed and counted the sale";
}

}  // namespace
}  // namespace qorsim_test
