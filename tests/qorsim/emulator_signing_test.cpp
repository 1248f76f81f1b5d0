// Signing with the emulated module: the transaction record and the report requests read
// strictly, signatures that verify against the module's certificate, and report totals
// made from the sales signed since activation.
#include <gmock/gmock.h>

#include "qorsim/emulator_fixture.h"

namespace qorsim_test {
namespace {

struct SignedSale {
    std::string identity;
    std::uint32_t counter = 0;
    std::uint32_t signatures = 0;
};

class SigningTest : public EmulatorTest {
protected:
    void SetUp() override {
        EmulatorTest::SetUp();
        StartWithGeneration("2");
    }

    void StartWithGeneration(const char* generation) {
        environment_.Set("QORSIM_GENERATION", generation);
        emulator_.PowerAndSelect();
        certificate_ = ReadCertificateFile(emulator_);
        ASSERT_EQ(emulator_.Send(kSelectApplication).result, 0);
    }

    // Signs the record and checks the answer's layout and signature.
    SignedSale Sign(const Bytes& record) {
        const Bytes answer = emulator_.Ok(TransactionCommand(record));
        const std::vector<Element> fields = SplitElements(answer);
        EXPECT_EQ(fields.size(), 4u);
        if (fields.size() != 4) return {};
        EXPECT_EQ(fields[0].tag, 0xC4);
        EXPECT_EQ(fields[1].tag, 0xC5);
        EXPECT_EQ(fields[2].tag, 0xCB);
        EXPECT_EQ(fields[3].tag, 0x9E);
        EXPECT_EQ(fields[3].value.size(), 64u);
        EXPECT_TRUE(VerifiesWithCertificate(
            certificate_, Concat({record, fields[0].value, fields[1].value, fields[2].value}), fields[3].value));
        return {ByteText(fields[0].value), BigEndianValue(fields[1].value), BigEndianValue(fields[2].value)};
    }

    // A report answer's elements, its signature checked over everything before it.
    std::vector<Element> Report(int p1, const Bytes& data) {
        const Bytes answer = emulator_.Ok(ReportCommand(p1, data));
        std::vector<Element> elements = SplitElements(answer);
        EXPECT_FALSE(elements.empty());
        if (elements.empty()) return elements;
        EXPECT_EQ(elements.back().tag, 0x9E);
        const Bytes content(answer.begin(), answer.end() - 2 - static_cast<std::ptrdiff_t>(elements.back().value.size()));
        EXPECT_TRUE(VerifiesWithCertificate(certificate_, content, elements.back().value));
        elements.pop_back();
        return elements;
    }

    Bytes certificate_;
};

const Bytes kReportAt = HexBytes("CD 04 20 24 05 31 CE 02 09 07");

const Element* Find(const std::vector<Element>& elements, std::uint8_t tag) {
    for (const Element& element : elements) {
        if (element.tag == tag) return &element;
    }
    return nullptr;
}

// The sub-elements of a report group as tag → value.
std::map<std::uint8_t, Bytes> GroupContent(const std::vector<Element>& report, std::uint8_t tag) {
    std::map<std::uint8_t, Bytes> content;
    const Element* group = Find(report, tag);
    if (group == nullptr) return content;
    for (const Element& element : SplitElements(group->value)) content[element.tag] = element.value;
    return content;
}

TEST_F(SigningTest, ASaleIsSignedOverTheRecordAndTheAnswerValues) {
    const SignedSale first = Sign(HexBytes(kHead + kGroup1));
    EXPECT_EQ(first.counter, 1u);
    EXPECT_EQ(first.identity.rfind("QORSIM-", 0), 0u);
    const SignedSale second = Sign(HexBytes(kHead + "C9 00 CA 00" + kGroup1));
    EXPECT_EQ(second.counter, 2u);
    EXPECT_EQ(second.signatures, first.signatures + 1);
    EXPECT_EQ(TransactionCounter(), 2u);
}

// The checks these tests make (with OpenSSL, or CNG and crypt32 on Windows) refuse what the
// module did not sign.
TEST_F(SigningTest, TheSignatureChecksRefuseWhatTheModuleDidNotSign) {
    const Bytes record = HexBytes(kHead + kGroup1);
    const std::vector<Element> fields = SplitElements(emulator_.Ok(TransactionCommand(record)));
    ASSERT_EQ(fields.size(), 4u);
    const Bytes message = Concat({record, fields[0].value, fields[1].value, fields[2].value});
    const Bytes& signature = fields[3].value;
    ASSERT_TRUE(VerifiesWithCertificate(certificate_, message, signature));
    Bytes otherMessage = message;
    otherMessage.back() ^= 0x01;
    EXPECT_FALSE(VerifiesWithCertificate(certificate_, otherMessage, signature));
    Bytes otherSignature = signature;
    otherSignature[40] ^= 0x01;
    EXPECT_FALSE(VerifiesWithCertificate(certificate_, message, otherSignature));
    EXPECT_FALSE(VerifiesWithCertificate(certificate_, message, Bytes(signature.begin(), signature.end() - 1)));

    EXPECT_TRUE(CertificateIsSelfSigned(certificate_));
    Bytes tampered = certificate_;
    tampered[15] ^= 0x01;  // the serial number's first byte: signed, and still a certificate
    EXPECT_FALSE(CertificateIsSelfSigned(tampered));

    environment_.Set("QORSIM_HOME", home_ + "/another");
    emulator_.PowerAndSelect();
    const Bytes anotherModule = ReadCertificateFile(emulator_);
    EXPECT_TRUE(CertificateIsP256(anotherModule));
    EXPECT_FALSE(VerifiesWithCertificate(anotherModule, message, signature));
}

TEST_F(SigningTest, SecondGenerationRecordsMayCarryD7AndD6) {
    Sign(HexBytes(kHead + "C9 00 CA 00 D7 00 E1 10 D8 02 25 0C DA 02 04 0C DB 02 19 00 D6 02 25 0C"));
    Sign(HexBytes(kHead + "E2 0D D8 01 0C D9 02 50 0C DA 01 0C DB 01 50"));
    EXPECT_EQ(TransactionCounter(), 2u);
}

TEST_F(SigningTest, FirstGenerationRecordsMayCarryE7AndE8) {
    StartWithGeneration("1");
    Sign(HexBytes(kHead + kGroup1 + "E7 04 D8 02 30 0D E8 03 D8 01 5C"));
    Sign(HexBytes(kHead + "E8 03 D8 01 5C"));
    EXPECT_EQ(TransactionCounter(), 2u);
}

struct MalformedCase {
    const char* name;
    const char* generation;
    std::string record;
};

class MalformedRecordTest : public SigningTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedRecordTest, IsRefusedWithWrongDataAndNothingIsSigned) {
    const MalformedCase& c = GetParam();
    if (std::string(c.generation) == "1") StartWithGeneration("1");
    const Emulator::Exchange exchange = emulator_.Send(TransactionCommand(HexBytes(c.record)));
    EXPECT_EQ(exchange.result, 0x6A80);
    EXPECT_EQ(exchange.answer, "");
    EXPECT_EQ(TransactionCounter(), 0u);
}

const std::string kTail = kTime + kText + kDigest + kCurrency + kGroup1;
const std::string kDigest19 = "C7 13 D1 02 9E AC 8E 1A D1 A9 C3 C7 9B 03 9E BE 24 92 10 EB F4";

INSTANTIATE_TEST_SUITE_P(
    Records, MalformedRecordTest,
    ::testing::Values(
        MalformedCase{"February31", "2", "CD 04 20 24 02 31" + kTail},
        MalformedCase{"February29InACommonYear", "2", "CD 04 20 23 02 29" + kTail},
        MalformedCase{"Month13", "2", "CD 04 20 24 13 01" + kTail},
        MalformedCase{"Day0", "2", "CD 04 20 24 05 00" + kTail},
        MalformedCase{"Year0", "2", "CD 04 00 00 05 17" + kTail},
        MalformedCase{"DateNibbleA", "2", "CD 04 20 2A 05 17" + kTail},
        MalformedCase{"DateOfThreeBytes", "2", "CD 03 20 24 05" + kTail},
        MalformedCase{"Hour24", "2", kDate + "CE 02 24 00" + kText + kDigest + kCurrency + kGroup1},
        MalformedCase{"Minute60", "2", kDate + "CE 02 12 60" + kText + kDigest + kCurrency + kGroup1},
        MalformedCase{"TimeBeforeDate", "2", kTime + kDate + kText + kDigest + kCurrency + kGroup1},
        MalformedCase{"UpperCaseText", "2", kDate + kTime + "C6 04 50 6F 73 31" + kDigest + kCurrency + kGroup1},
        MalformedCase{"TextWithSpace", "2", kDate + kTime + "C6 04 70 20 73 31" + kDigest + kCurrency + kGroup1},
        MalformedCase{"EmptyText", "2", kDate + kTime + "C6 00" + kDigest + kCurrency + kGroup1},
        MalformedCase{"TextOf17", "2",
                      kDate + kTime + "C6 11 6161616161616161616161616161616161" + kDigest + kCurrency + kGroup1},
        MalformedCase{"DigestOf19", "2", kDate + kTime + kText + kDigest19 + kCurrency + kGroup1},
        MalformedCase{"OtherCurrency", "2", kDate + kTime + kText + kDigest + "C8 02 03 D3" + kGroup1},
        MalformedCase{"NoCurrency", "2", kDate + kTime + kText + kDigest + kGroup1},
        MalformedCase{"FlagWithValue", "2", kHead + "C9 01 00" + kGroup1},
        MalformedCase{"FlagsInWrongOrder", "2", kHead + "CA 00 C9 00" + kGroup1},
        MalformedCase{"UnknownTag", "2", kHead + "F0 00" + kGroup1},
        MalformedCase{"GroupLengthBeyondContent", "2", kHead + "E1 0D D8 02 25 0C DA 02 04 0C DB 02 19 00 00"},
        MalformedCase{"GroupLengthShortOfContent", "2", kHead + "E1 0B D8 02 25 0C DA 02 04 0C DB 02 19 00"},
        MalformedCase{"GroupLengthPastTheRecord", "2", kHead + "E1 0D D8 02 25 0C DA 02 04 0C DB 02 19 00"},
        MalformedCase{"SignNibbleA", "2", kHead + "E1 0C D8 02 25 0A DA 02 04 0C DB 02 19 00"},
        MalformedCase{"DigitNibbleA", "2", kHead + "E1 0C D8 02 2A 0C DA 02 04 0C DB 02 19 00"},
        MalformedCase{"AmountOfTenBytes", "2",
                      kHead + "E1 14 D8 0A 01 00 00 00 00 00 00 00 00 0C DA 02 04 0C DB 02 19 00"},
        MalformedCase{"NoTax", "2", kHead + "E1 08 D8 02 25 0C DB 02 19 00"},
        MalformedCase{"NoRate", "2", kHead + "E1 08 D8 02 25 0C DA 02 04 0C"},
        MalformedCase{"RateOfThreeBytes", "2", kHead + "E1 0D D8 02 25 0C DA 02 04 0C DB 03 19 00 00"},
        MalformedCase{"RateWithLeadingZeroByte", "2", kHead + "E1 0C D8 02 25 0C DA 02 04 0C DB 02 00 50"},
        MalformedCase{"RateNotDecimal", "2", kHead + "E1 0C D8 02 25 0C DA 02 04 0C DB 02 1A 00"},
        MalformedCase{"ZeroTotalWithoutD9", "2", kHead + "E1 0A D8 01 0C DA 01 0C DB 02 19 00"},
        MalformedCase{"NegativeD9", "2", kHead + "E1 0E D8 01 0C D9 02 50 0D DA 01 0C DB 02 19 00"},
        MalformedCase{"GroupsOutOfOrder", "2", kHead + "E2 0C D8 02 25 0C DA 02 04 0C DB 02 19 00" + kGroup1},
        MalformedCase{"GroupTwice", "2", kHead + kGroup1 + kGroup1},
        MalformedCase{"GroupTagE0", "2", kHead + "E0 0C D8 02 25 0C DA 02 04 0C DB 02 19 00"},
        MalformedCase{"TrailingByte", "2", kHead + kGroup1 + "00"},
        MalformedCase{"E7OnSecondGeneration", "2", kHead + kGroup1 + "E7 04 D8 02 30 0D"},
        MalformedCase{"D7OnFirstGeneration", "1", kHead + "D7 00" + kGroup1},
        MalformedCase{"D6OnFirstGeneration", "1", kHead + "E1 10 D8 02 25 0C DA 02 04 0C DB 02 19 00 D6 02 25 0C"},
        MalformedCase{"E7WithZeroTotal", "1", kHead + kGroup1 + "E7 03 D8 01 0C"},
        MalformedCase{"E7LengthWrong", "1", kHead + kGroup1 + "E7 05 D8 02 30 0D"},
        MalformedCase{"E8BeforeE7", "1", kHead + kGroup1 + "E8 03 D8 01 5C E7 04 D8 02 30 0D"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct MalformedRequestCase {
    const char* name;
    int p1;
    std::string data;
};

class MalformedReportRequestTest : public SigningTest,
                                   public ::testing::WithParamInterface<MalformedRequestCase> {};

TEST_P(MalformedReportRequestTest, IsRefusedWithWrongData) {
    const MalformedRequestCase& c = GetParam();
    const Emulator::Exchange exchange = emulator_.Send(ReportCommand(c.p1, HexBytes(c.data)));
    EXPECT_EQ(exchange.result, 0x6A80);
    EXPECT_EQ(exchange.answer, "");
    const std::vector<Element> fields = SplitElements(emulator_.Ok("00 CA 01 F1 00"));
    ASSERT_EQ(fields.size(), 9u);
    EXPECT_EQ(fields[7].value, Bytes({0, 0, 0, 0})) << "no report counted";
    EXPECT_EQ(fields[0].value, Bytes({0})) << "not activated";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, MalformedReportRequestTest,
    ::testing::Values(
        MalformedRequestCase{"DateLengthThree", 2, "CD 03 20 24 05 CE 02 09 07"},
        MalformedRequestCase{"YearWrittenAs00", 2, "CD 04 00 05 31 CE 02 09 07"},
        MalformedRequestCase{"April31", 1, "CD 04 20 24 04 31 CE 02 09 07"},
        MalformedRequestCase{"Minute61", 2, "CD 04 20 24 05 31 CE 02 09 61"},
        MalformedRequestCase{"TimeOfThreeBytes", 2, "CD 04 20 24 05 31 CE 03 09 07 00"},
        MalformedRequestCase{"ReportWithSpanFields", 2, "CD 04 20 24 05 31 CE 02 09 07 D0 03 01 02 03 D1 03 04 05 06"},
        MalformedRequestCase{"SpanWithoutD1", 3, "CD 04 20 24 05 31 CE 02 09 07 D0 03 01 02 03"},
        MalformedRequestCase{"SpanD0OfTwoBytes", 3, "CD 04 20 24 05 31 CE 02 09 07 D0 02 01 02 D1 03 04 05 06"},
        MalformedRequestCase{"SpanFieldsSwapped", 3, "CD 04 20 24 05 31 CE 02 09 07 D1 03 04 05 06 D0 03 01 02 03"},
        MalformedRequestCase{"ActivationCodeOfFive", 4, "CD 04 20 24 05 31 CE 02 09 07 C3 05 41 42 43 44 45"},
        MalformedRequestCase{"ActivationCodeWithControl", 4, "CD 04 20 24 05 31 CE 02 09 07 C3 06 41 42 43 44 45 0A"},
        MalformedRequestCase{"ActivationWithoutCode", 4, "CD 04 20 24 05 31 CE 02 09 07"},
        MalformedRequestCase{"TrailingByte", 1, "CD 04 20 24 05 31 CE 02 09 07 00"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SigningTest, ReportTotalsAreTheSumsOfTheSignedSales) {
    Sign(HexBytes(kHead + kGroup1));  // E1 250 at 19.00
    Sign(HexBytes(kHead + "E1 11 D8 03 01 00 0C D9 02 20 0C DA 02 15 0C DB 02 19 00" +  // E1 1000, negatives 200
                  "E2 0D D8 01 0C D9 02 50 0C DA 01 0C DB 01 50"));               // E2 0, negatives 500
    const std::vector<Element> report = Report(2, kReportAt);
    ASSERT_GE(report.size(), 5u);
    EXPECT_EQ(report[0].tag, 0xC0);
    EXPECT_EQ(report[0].value, Bytes({0x02}));
    EXPECT_EQ(report[1].tag, 0xC4);
    EXPECT_EQ(report[2].tag, 0xC5);
    EXPECT_EQ(BigEndianValue(report[2].value), 2u);
    EXPECT_EQ(report[3].tag, 0xCC);
    EXPECT_EQ(BigEndianValue(report[3].value), 1u) << "first report";
    EXPECT_EQ(Find(report, 0xD2), nullptr) << "not activated";

    auto e1 = GroupContent(report, 0xE1);
    EXPECT_EQ(PackedAmountValue(e1[0xD8]), 1250);
    EXPECT_EQ(PackedAmountValue(e1[0xD9]), 200);
    EXPECT_EQ(e1[0xDB], Bytes({0x19, 0x00}));
    auto e2 = GroupContent(report, 0xE2);
    EXPECT_EQ(PackedAmountValue(e2[0xD8]), 0);
    EXPECT_EQ(PackedAmountValue(e2[0xD9]), 500);
    EXPECT_EQ(e2[0xDB], Bytes({0x50}));
    for (std::uint8_t absent : std::initializer_list<std::uint8_t>{0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9}) {
        EXPECT_EQ(Find(report, absent), nullptr) << std::hex << int{absent};
    }

    const std::vector<Element> again = Report(1, kReportAt);
    EXPECT_EQ(BigEndianValue(Find(again, 0xCC)->value), 2u);
    EXPECT_EQ(GroupContent(again, 0xE1), e1) << "reports do not clear the totals";
}

TEST_F(SigningTest, MarksForOverflowAndRateChangeAndTheFixedGroups) {
    const std::string big = "D8 08 99 99 99 99 99 99 99 9C";  // 999999999999999
    Sign(HexBytes(kHead + "E3 11 " + big + " DA 01 0C DB 02 19 00"));
    Sign(HexBytes(kHead + "E3 11 " + big + " DA 01 0C DB 02 07 00"));
    Sign(HexBytes(kHead + "D7 00 E1 10 D8 02 25 0C DA 02 04 0C DB 02 19 00 D6 02 25 0C"));
    Sign(HexBytes(kHead + "E1 10 D8 02 10 0C DA 02 04 0C DB 02 19 00 D6 02 07 5D"));
    const std::vector<Element> report = Report(3, HexBytes("CD 04 20 24 05 31 CE 02 09 07 D0 03 24 05 01 D1 03 24 05 31"));
    EXPECT_EQ(report[0].value, Bytes({0x03}));
    auto e3 = GroupContent(report, 0xE3);
    EXPECT_EQ(PackedAmountValue(e3[0xD8]), 999999999999998) << "wrapped at 15 digits";
    EXPECT_EQ(e3.count(0xDD), 1u) << "overflow";
    EXPECT_EQ(e3.count(0xDE), 1u) << "rate changed";
    EXPECT_EQ(e3[0xDB], Bytes({0x07, 0x00})) << "the latest rate";
    auto e1 = GroupContent(report, 0xE1);
    EXPECT_EQ(e1.count(0xDD) + e1.count(0xDE), 0u);
    auto e8 = GroupContent(report, 0xE8);
    EXPECT_EQ(PackedAmountValue(e8[0xD8]), 0) << "D7 carries no amount";
    EXPECT_EQ(BigEndianValue(e8[0xDC]), 1u);
    auto e9 = GroupContent(report, 0xE9);
    EXPECT_EQ(PackedAmountValue(e9[0xD8]), 250 - 75);
    EXPECT_EQ(BigEndianValue(e9[0xDC]), 2u);
    EXPECT_EQ(Find(report, 0xE7), nullptr);
}

TEST_F(SigningTest, FirstGenerationExtraAmountsGoToE7AndE8) {
    StartWithGeneration("1");
    Sign(HexBytes(kHead + kGroup1 + "E7 04 D8 02 30 0D E8 03 D8 01 5C"));
    Sign(HexBytes(kHead + "E7 04 D8 02 10 0C"));
    const std::vector<Element> report = Report(2, kReportAt);
    auto e7 = GroupContent(report, 0xE7);
    EXPECT_EQ(PackedAmountValue(e7[0xD8]), -300 + 100);
    EXPECT_EQ(BigEndianValue(e7[0xDC]), 2u);
    auto e8 = GroupContent(report, 0xE8);
    EXPECT_EQ(PackedAmountValue(e8[0xD8]), 5);
    EXPECT_EQ(BigEndianValue(e8[0xDC]), 1u);
}

TEST_F(SigningTest, ActivationClosesThePeriodAndIsShownAfterwards) {
    Sign(HexBytes(kHead + kGroup1));
    const std::vector<Element> activation =
        Report(4, HexBytes("CD 04 20 24 06 01 CE 02 08 15 C3 06 41 42 43 31 32 33"));
    EXPECT_EQ(activation[0].value, Bytes({0x04}));
    EXPECT_EQ(PackedAmountValue(GroupContent(activation, 0xE1)[0xD8]), 250) << "the closed period's sales";
    ASSERT_NE(Find(activation, 0xD2), nullptr);
    EXPECT_EQ(BigEndianValue(Find(activation, 0xD2)->value), 20240601u);
    EXPECT_EQ(BigEndianValue(Find(activation, 0xD3)->value), 815u);

    const std::vector<Element> after = Report(2, kReportAt);
    EXPECT_EQ(Find(after, 0xE1), nullptr) << "totals start again at activation";
    EXPECT_EQ(BigEndianValue(Find(after, 0xD2)->value), 20240601u);

    const std::vector<Element> information = SplitElements(emulator_.Ok("00 CA 01 F1 00"));
    ASSERT_EQ(information.size(), 9u);
    EXPECT_EQ(information[0].value, Bytes({0x01})) << "activated";
    EXPECT_EQ(ByteText(information[2].value), "QORSIM-" + CompactHex(information[4].value).substr(0, 8))
        << "C4 stays the module's identity: the activation code is never shown";
    EXPECT_EQ(information[6].value, Bytes({0x20, 0x24, 0x06}));
    EXPECT_EQ(BigEndianValue(information[7].value), 2u) << "two reports";

    Sign(HexBytes(kHead + "E2 0C D8 02 10 0C DA 02 01 0C DB 02 07 00"));
    const std::vector<Element> later = Report(2, kReportAt);
    EXPECT_EQ(Find(later, 0xE1), nullptr);
    EXPECT_EQ(PackedAmountValue(GroupContent(later, 0xE2)[0xD8]), 100);
}

TEST_F(SigningTest, BookedMonthsAreTheMonthsOfTheLatestYearWithSales) {
    const std::string rest = kTime + kText + kDigest + kCurrency + kGroup1;
    Sign(HexBytes("CD 04 20 24 05 17" + rest));
    Sign(HexBytes("CD 04 20 23 12 31" + rest));
    Sign(HexBytes("CD 04 20 24 11 02" + rest));
    Sign(HexBytes("CD 04 20 24 05 01" + rest));
    EXPECT_EQ(emulator_.Ok("00 CA 01 F2 00"), HexBytes("CD 03 20 24 11 CF 02 05 0B"));
}

}  // namespace
}  // namespace qorsim_test
