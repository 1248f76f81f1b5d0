// The library end to end over PC/SC: libvelmora loaded as a host loads it, velmora_pcsc as its
// reader driver, a real pcscd, and the emulated module as a card in vpcd's virtual reader.
// What the module signs verifies against the certificate read through the same path.
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "pcsc/pcsc_end_to_end_fixture.h"

namespace pcsc_end_to_end {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using qorsim_test::Base64Bytes;
using qorsim_test::Element;
using qorsim_test::Number;
using qorsim_test::SplitElements;
using velmora_test::SplitRecords;
using velmora_test::Tags;

Bytes FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// The certificate as OpenSSL reads it (DER X.509, every byte used): its serial number in
// upper-case hex, or "<not X.509>".
std::string CertificateSerial(const Bytes& der) {
    const unsigned char* in = der.data();
    X509* certificate = d2i_X509(nullptr, &in, static_cast<long>(der.size()));
    std::string serial = "<not X.509>";
    if (certificate != nullptr && in == der.data() + der.size()) {
        BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
        char* hex = number != nullptr ? BN_bn2hex(number) : nullptr;
        if (hex != nullptr) serial = hex;
        OPENSSL_free(hex);
        BN_free(number);
    }
    X509_free(certificate);
    return serial;
}

TEST_F(PcscEndToEndTest, InformationAndTheCertificateComeFromTheCardInTheReader) {
    ASSERT_NO_FATAL_FAILURE(InsertCard());
    const Records information = Information();
    EXPECT_THAT(Tags(information), ElementsAre("C0", "C2", "C4", "C5", "C1", "C8", "CD", "CB", "CC"));
    EXPECT_EQ(Value(information, "C0"), "00");
    EXPECT_EQ(Value(information, "C2"), "QORSIM T.2.0");
    EXPECT_EQ(Value(information, "C5"), "0");
    EXPECT_EQ(Value(information, "C8"), "978");
    EXPECT_EQ(Value(information, "CD"), "00/0000");

    // Read in blocks through PC/SC, the module's file comes whole: X.509 with the module's
    // serial number and its P-256 key.
    const Bytes certificate = Certificate();
    EXPECT_EQ(certificate, FileBytes(home_ + "/certificate.der"));
    EXPECT_EQ(CertificateSerial(certificate), Value(information, "C1"));
    EXPECT_TRUE(qorsim_test::CertificateIsP256(certificate));
}

TEST_F(PcscEndToEndTest, BookedMonthsFollowTheSales) {
    ASSERT_NO_FATAL_FAILURE(InsertCard());
    ASSERT_EQ(api_.QOR_BOOKED_MONTHS(Output()), RC_OK);
    EXPECT_EQ(OutputString(), "CD;00/0000\nCF;\n");
    SetRates();
    AddItem("bread", "250");
    Sell("17");
    ASSERT_EQ(api_.QOR_BOOKED_MONTHS(Output()), RC_OK);
    EXPECT_EQ(OutputString(), "CD;05/2024\nCF;5 \n");
}

// VELMORA_PCSC_READER picks among vpcd's two readers; the card is in the first.
TEST_F(PcscEndToEndTest, TheReaderVariableChoosesTheReader) {
    ASSERT_NO_FATAL_FAILURE(InsertCard());
    struct Case {
        const char* filter;  // nullptr: unset
        std::int32_t result;
    };
    for (const Case& c : {Case{nullptr, RC_OK}, Case{"", RC_OK}, Case{"virtual pcd 00 00", RC_OK},
                          Case{"PCD 00 01", 5}, Case{"Cherry", 6}}) {
        const std::string filter = c.filter != nullptr ? c.filter : "<unset>";
        if (c.filter != nullptr) {
            environment_.Set("VELMORA_PCSC_READER", c.filter);
        } else {
            environment_.Unset("VELMORA_PCSC_READER");
        }
        // A fresh library starts the card at its first operation, and the driver reads the
        // variable then.
        ASSERT_NO_FATAL_FAILURE(ReloadLibrary());
        ASSERT_NO_FATAL_FAILURE(LoadPcscDriver());
        EXPECT_EQ(api_.QOR_INFORMATION(Output()), c.result) << filter;
        if (c.result == RC_OK) {
            EXPECT_EQ(Value(SplitRecords(OutputString()), "C2"), "QORSIM T.2.0") << filter;
        } else {
            EXPECT_EQ(OutputString(), "") << filter;
        }
    }
}

class GenerationTest : public PcscEndToEndTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GenerationTest, SalesAreSignedAndTheSignaturesVerify) {
    const bool firstGeneration = std::string(GetParam()) == "1";
    environment_.Set("QORSIM_GENERATION", GetParam());
    ASSERT_NO_FATAL_FAILURE(InsertCard());
    EXPECT_EQ(Value(Information(), "C2"), firstGeneration ? "QORSIM T.1.1" : "QORSIM T.2.0");
    SetRates();
    AddItem("bread", "250");
    AddItem("milk", "120", "-30");
    AddItem("deposit", "", "", "", "-25");  // slot 8: E8 on the first generation, D7 on the second
    AddItem("voucher", "", "", "40", "");   // slot 7: E7 on the first generation only
    const Records first = Sell();  // checks the signature against the module's certificate
    EXPECT_EQ(Value(first, "C5"), "1");
    AddItem("bread", "250");
    EXPECT_EQ(Value(Sell(), "C5"), "2");
    EXPECT_EQ(Value(Information(), "C5"), "2");

    // The library read the generation through PC/SC and laid the record out for it.
    std::vector<std::uint8_t> tags;
    for (const Element& element : SplitElements(Base64Bytes(Value(first, "REQ")))) tags.push_back(element.tag);
    if (firstGeneration) {
        EXPECT_THAT(tags, ElementsAre(0xCD, 0xCE, 0xC6, 0xC7, 0xC8, 0xE1, 0xE2, 0xE7, 0xE8));
    } else {
        EXPECT_THAT(tags, ElementsAre(0xCD, 0xCE, 0xC6, 0xC7, 0xC8, 0xD7, 0xE1, 0xE2));
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, GenerationTest, ::testing::Values("1", "2"),
                         [](const auto& testInfo) { return std::string("Generation") + testInfo.param; });

// Adds the D8 amount of every rate group (E1 to E6) of a signed request to its group's total.
void AddSignedTotals(const Records& sale, std::map<std::string, long long>& totals) {
    for (const Element& group : SplitElements(Base64Bytes(Value(sale, "REQ")))) {
        if (group.tag < 0xE1 || group.tag > 0xE6) continue;
        const std::vector<Element> content = SplitElements(group.value);
        ASSERT_FALSE(content.empty());
        ASSERT_EQ(content[0].tag, 0xD8);
        totals[qorsim_test::CompactHex({group.tag})] += qorsim_test::PackedAmountValue(content[0].value);
    }
}

TEST_F(PcscEndToEndTest, ReportTotalsAreTheSumsOfTheSalesPerRate) {
    ASSERT_NO_FATAL_FAILURE(InsertCard());
    std::map<std::string, long long> signedTotals;
    SetRates();
    AddItem("bread", "250");
    AddItem("return", "-100", "70");
    AddSignedTotals(Sell(), signedTotals);
    AddItem("cake", "1200", "-50");
    AddItem("tea", "", "330");
    AddSignedTotals(Sell(), signedTotals);
    AddItem("water", "", "99");
    AddSignedTotals(Sell(), signedTotals);

    const Records report = Report("Y");  // checks the report's signature
    EXPECT_EQ(Value(report, "C5"), "3");
    EXPECT_EQ(Value(report, "CC"), "1");
    ASSERT_EQ(signedTotals.size(), 2u);
    for (const auto& [group, total] : signedTotals) EXPECT_EQ(Number(Value(report, group + "D8")), total) << group;
    EXPECT_EQ(Number(Value(report, "E1D8")), 250 - 100 + 1200);
    EXPECT_EQ(Value(report, "E1DB"), "1900");
    EXPECT_EQ(Number(Value(report, "E2D8")), 70 - 50 + 330 + 99);
    EXPECT_EQ(Value(report, "E2DB"), "0700");
    EXPECT_FALSE(Has(report, "E3D8"));
}

TEST_F(PcscEndToEndTest, ACardTakenOutMidSessionGives4AndTheNextOperationStartsItAgain) {
    // Out of the reader for 4 s: long enough to see the reader empty.
    ASSERT_NO_FATAL_FAILURE(InsertCard({"--away", "4000"}));
    SetRates();
    AddItem("bread", "250");
    EXPECT_EQ(Value(Sell(), "C5"), "1");

    const unsigned events = CardEvents();
    card_.TakeOut();
    ASSERT_TRUE(reader_->WaitFor(false, events + 1)) << card_.Output();
    AddItem("milk", "120");
    EXPECT_EQ(Transaction(), 4) << "the card left the session";
    EXPECT_EQ(OutputString(), "");
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), 5) << "START_CARD: no card in the reader";
    EXPECT_EQ(OutputString(), "");

    ASSERT_TRUE(reader_->WaitFor(true, events + 2)) << card_.Output();
    EXPECT_EQ(Value(Information(), "C5"), "1") << "the sale in the empty reader was not counted";
    AddItem("milk", "120");
    EXPECT_EQ(Value(Sell(), "C5"), "2");
}

// The card goes at the sale command: before executing it, or after (its answer lost).
struct MidSaleCase {
    const char* name;
    const char* variable;
    const char* countedSales;
};

class MidSaleRemovalTest : public PcscEndToEndTest, public ::testing::WithParamInterface<MidSaleCase> {};

TEST_P(MidSaleRemovalTest, TheSaleGives4AndTheCounterTellsWhetherTheModuleCountedIt) {
    const MidSaleCase& c = GetParam();
    // Commands: 1 SELECT and 2 GET DATA (the information read first), 3 the sale.
    environment_.Set(c.variable, "3");
    ASSERT_NO_FATAL_FAILURE(InsertCard({"--away", "2000"}));
    SetRates();
    AddItem("bread", "250");
    EXPECT_EQ(Value(Information(), "C5"), "0");
    const unsigned events = CardEvents();
    EXPECT_EQ(Transaction(), 4);
    EXPECT_EQ(OutputString(), "");

    ASSERT_TRUE(reader_->WaitFor(true, events + 2)) << "the card did not come back\n" << card_.Output();
    EXPECT_EQ(Value(Information(), "C5"), c.countedSales);
    AddItem("bread", "250");  // the failed sale used up the items
    EXPECT_EQ(Value(Sell(), "C5"), std::to_string(std::stoi(c.countedSales) + 1));
}

INSTANTIATE_TEST_SUITE_P(Faults, MidSaleRemovalTest,
                         ::testing::Values(MidSaleCase{"RemovedBeforeSigning", "QORSIM_REMOVE_AT", "0"},
                                           MidSaleCase{"AnswerLost", "QORSIM_LOSE_AT", "1"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Another program on the same reader: a process with velmora_pcsc as its reader driver,
// traced. It inherits the test's environment.
std::unique_ptr<qorsim_test::ChildProcess> AnotherProgram(const std::string& home) {
    auto program = std::make_unique<qorsim_test::ChildProcess>();
    EXPECT_TRUE(program->Start("driver:velmora_pcsc", home));
    EXPECT_EQ(program->Ask("load"), "ok");
    EXPECT_EQ(program->Ask("debug"), "0");
    return program;
}

constexpr const char* kSharingViolation =
    "velmora_pcsc: START_CARD -> -2146435061 (SCARD_E_SHARING_VIOLATION: another program is using the card)";

// By default the card is this program's alone from its start on: no other program can send
// the module a command (a sale among them) between two of this program's operations.
TEST_F(PcscEndToEndTest, ByDefaultNoOtherProgramGetsTheCardWhileTheDriverHoldsIt) {
    ASSERT_NO_FATAL_FAILURE(InsertCard());
    EXPECT_EQ(Value(Information(), "C5"), "0");
    auto other = AnotherProgram(home_);
    EXPECT_EQ(other->Ask("start"), "-2146435061") << "SCARD_E_SHARING_VIOLATION";
    EXPECT_EQ(other->Ask("select"), "4") << "no card for the other program";
    qorsim_test::PcscClient tool;  // as pcsc_scan or opensc-tool would come
    EXPECT_EQ(tool.Connect(), SCARD_E_SHARING_VIOLATION);
    SetRates();
    AddItem("bread", "250");
    EXPECT_EQ(Value(Sell(), "C5"), "1") << "this program's work goes on";

    // Unloaded, the driver lets go of the card: now the other program holds it, and this
    // one is refused in turn, with the reason in its trace.
    ASSERT_NO_FATAL_FAILURE(ReloadLibrary());
    EXPECT_EQ(other->Ask("start"), "0");
    EXPECT_EQ(other->Ask("select"), "0");
    ASSERT_NO_FATAL_FAILURE(LoadPcscDriver());
    ASSERT_EQ(api_.SET_DEBUG_MODE(1), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), -2146435061);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(trace, ::testing::HasSubstr(kSharingViolation));
    EXPECT_EQ(other->Finish(), 0);
    EXPECT_THAT(other->Errors(), ::testing::HasSubstr(kSharingViolation));
    ASSERT_EQ(api_.SET_DEBUG_MODE(0), 0);
    EXPECT_EQ(Value(Information(), "C5"), "1") << "the card is free again once the other program ended";
}

TEST_F(PcscEndToEndTest, WithTheSharedSettingBothProgramsUseTheCard) {
    environment_.Set("VELMORA_PCSC_SHARED", "1");  // for both: the other program inherits it
    ASSERT_NO_FATAL_FAILURE(InsertCard());
    EXPECT_EQ(Value(Information(), "C5"), "0");
    auto other = AnotherProgram(home_);
    EXPECT_EQ(other->Ask("start"), "0");
    EXPECT_EQ(other->Ask("select"), "0");
    SetRates();
    AddItem("bread", "250");
    EXPECT_EQ(Value(Sell(), "C5"), "1");
    EXPECT_THAT(other->Ask("send 00 CA 01 F1 00"), StartsWith("0 ")) << "the other program reads the module too";
    qorsim_test::PcscClient tool;
    EXPECT_EQ(tool.Connect(), SCARD_S_SUCCESS) << "and so does a third";
    tool.Disconnect();
    EXPECT_EQ(Value(Information(), "C5"), "1");
    EXPECT_EQ(other->Finish(), 0);
    EXPECT_THAT(other->Errors(), ::testing::HasSubstr("velmora_pcsc: START_CARD (shared)"));
}

// A card that answers T=0 style (61 xx, then GET RESPONSE): over T=0 as a real T=0 card is
// reached, and over T=1.
class T0StyleTest : public PcscEndToEndTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(T0StyleTest, TheDriverFetchesTheAnswersWithGetResponse) {
    environment_.Set("VELMORA_PCSC_SHARED", "1");  // the connection below holds the card too
    ASSERT_NO_FATAL_FAILURE(InsertCard({"--t0"}));
    // pcscd agrees on the protocol at the first connection and keeps it while the card stays
    // powered: this connection, held through the test, chooses it for the driver's.
    qorsim_test::PcscClient first;
    ASSERT_EQ(first.Connect(GetParam()), SCARD_S_SUCCESS);
    ASSERT_EQ(first.Protocol(), GetParam());

    const Bytes certificate = Certificate();
    EXPECT_EQ(certificate, FileBytes(home_ + "/certificate.der"));
    SetRates();
    AddItem("bread", "250");
    AddItem("milk", "120", "-30");
    EXPECT_EQ(Value(Sell(), "C5"), "1");  // checks the signature
    Report("Y");                           // checks the report's signature
    EXPECT_THAT(CardCommands(), Contains(StartsWith("00 C0 00 00"))) << card_.Output();
}

INSTANTIATE_TEST_SUITE_P(Protocols, T0StyleTest,
                         ::testing::Values(static_cast<DWORD>(SCARD_PROTOCOL_T0), static_cast<DWORD>(SCARD_PROTOCOL_T1)),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param == SCARD_PROTOCOL_T0 ? "OverT0" : "OverT1");
                         });

}  // namespace
}  // namespace pcsc_end_to_end
