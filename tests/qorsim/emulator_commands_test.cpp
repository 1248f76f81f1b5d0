// The emulated module as a reader driver sees it: command text forms, ISO 7816-4 status
// words, the data objects, the certificate file and the debug trace.
#include <gmock/gmock.h>

#include "qorsim/emulator_fixture.h"

namespace qorsim_test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The same SELECT of the application in five spellings: spaced, compact, spaced only between some
// bytes, lower-case and mixed case. With P2 0C, a successful select answers with no data. The GET
// DATA answer must then be identical whichever spelling was sent.
TEST_F(EmulatorTest, EveryCommandFormTheLibrarySendsIsUnderstood) {
    ASSERT_EQ(emulator_.StartCard(), 0);
    for (const char* select : {"00 A4 04 0C 08 D2 76 00 01 48 51 4F 52", "00A4040C08D276000148514F52",
                               "00A4040C08D27600014851 4F52", "00 a4 04 0c 08 d2 76 00 01 48 51 4f 52",
                               "00a4040c08D2760001 48514f52"}) {
        SCOPED_TRACE(select);
        const Emulator::Exchange exchange = emulator_.Send(select);
        EXPECT_EQ(exchange.result, 0);
        EXPECT_EQ(exchange.answer, "");
    }
    const Emulator::Exchange spaced = emulator_.Send("00 CA 01 F1 00");
    EXPECT_EQ(spaced.result, 0);
    EXPECT_THAT(spaced.answer, MatchesPattern("([0-9A-F][0-9A-F] )*[0-9A-F][0-9A-F]"))
        << "answers are spaced upper-case hex without status bytes";
    EXPECT_EQ(emulator_.Send("00CA01F100").answer, spaced.answer);
    EXPECT_EQ(emulator_.Send("00 ca 01f1 00").answer, spaced.answer);
}

// Refused forms: empty text, an odd digit count, a double space, a leading or trailing space, a
// non-hex digit, a tab, a space splitting a byte, and a header of only 3 bytes. Each gives 6700
// (wrong length) and no answer data, and so does a call with all-null pointers.
TEST_F(EmulatorTest, TextsThatAreNotWholeHexBytesAreRefusedAsWrongLength) {
    emulator_.PowerAndSelect();
    for (const char* text : {"", "00 CA 01 F1 0", "00  CA 01 F1 00", " 00 CA 01 F1 00", "00 CA 01 F1 00 ",
                             "00 CA 01 G1 00", "00\tCA 01 F1 00", "0 0CA01F100", "00 CA 01",
                             "00CA01F 100"}) {
        SCOPED_TRACE(std::string("[") + text + "]");
        const Emulator::Exchange exchange = emulator_.Send(text);
        EXPECT_EQ(exchange.result, 0x6700);
        EXPECT_EQ(exchange.answer, "");
    }
    EXPECT_EQ(emulator_.cardApdu_(nullptr, nullptr, nullptr), 0x6700) << "null pointers are survived";
}

// name becomes the test name. selectApplication decides whether the application is selected before
// command. status is the expected CARD_APDU result.
struct StatusCase {
    const char* name;
    bool selectApplication;
    const char* command;
    std::int32_t status;
};

class StatusWordTest : public EmulatorTest, public ::testing::WithParamInterface<StatusCase> {};

// The card is started fresh for each case, so no selection carries over between cases.
TEST_P(StatusWordTest, RefusalsCarryTheFittingStatusWord) {
    const StatusCase& c = GetParam();
    ASSERT_EQ(emulator_.StartCard(), 0);
    if (c.selectApplication) {
        ASSERT_EQ(emulator_.Send(kSelectApplication).result, 0);
    }
    const Emulator::Exchange exchange = emulator_.Send(c.command);
    EXPECT_EQ(exchange.result, c.status) << std::hex << exchange.result;
    EXPECT_EQ(exchange.answer, "");
}

// ISO 7816-4 meanings: 6985 conditions not satisfied, 6D00 instruction unknown, 6E00 class
// unknown, 6A82 not found, 6A86 bad P1-P2, 6A88 no such data, 6986 no current file, 6700 wrong
// length. Example: LcLongerThanTheData declares Lc 03 but carries only 2 data bytes.
INSTANTIATE_TEST_SUITE_P(
    Refusals, StatusWordTest,
    ::testing::Values(
        StatusCase{"GetDataBeforeSelection", false, "00 CA 01 F1 00", 0x6985},
        StatusCase{"FileSelectionBeforeSelection", false, "00 A4 00 0C 02 11 10", 0x6985},
        StatusCase{"ReadBinaryBeforeSelection", false, "00 b0 0000 00", 0x6985},
        StatusCase{"TransactionBeforeSelection", false, "8040000001C000", 0x6D00},
        StatusCase{"ReportBeforeSelection", false, "80420100 0ACD0420240531CE02090700", 0x6D00},
        StatusCase{"UnknownInstruction", true, "00 20 00 00", 0x6D00},
        StatusCase{"UnknownClass", true, "90 CA 01 F1 00", 0x6E00},
        StatusCase{"ProprietaryClassForAnIsoCommand", true, "80 CA 01 F1 00", 0x6E00},
        StatusCase{"IsoClassForAProprietaryCommand", true, "00420200 0ACD0420240531CE02090700", 0x6E00},
        StatusCase{"UnknownApplication", true, "00 A4 04 0C 08 D2 76 00 01 48 51 4F 53", 0x6A82},
        StatusCase{"UnknownFile", true, "00 A4 00 0C 02 11 11", 0x6A82},
        StatusCase{"SelectionWithOtherParameters", true, "00 A4 02 0C 02 11 10", 0x6A86},
        StatusCase{"FileIdentifierOfThreeBytes", true, "00 A4 00 0C 03 11 10 00", 0x6700},
        StatusCase{"SelectionWithLe", true, "00 A4 04 0C 08 D2 76 00 01 48 51 4F 52 00", 0x6700},
        StatusCase{"UnknownDataObject", true, "00 CA 01 F3 00", 0x6A88},
        StatusCase{"GetDataWithoutLe", true, "00 CA 01 F1", 0x6700},
        StatusCase{"GetDataWithData", true, "00 CA 01 F1 01 00 00", 0x6700},
        StatusCase{"GetDataLeTooShort", true, "00 CA 01 F1 05", 0x6700},
        StatusCase{"LcLongerThanTheData", true, "00 A4 00 0C 03 11 10", 0x6700},
        StatusCase{"ReadBinaryWithoutFile", true, "00 b0 0000 00", 0x6986},
        StatusCase{"TransactionWithParameters", true, "80400100 01C000", 0x6A86},
        StatusCase{"TransactionWithoutLe", true, "80400000 01C0", 0x6700},
        StatusCase{"ReportKindFive", true, "80420500 0ACD0420240531CE02090700", 0x6A86},
        StatusCase{"ReportWithP2", true, "80420201 0ACD0420240531CE02090700", 0x6A86},
        StatusCase{"ReportWithoutData", true, "8042020000", 0x6700}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// For generations unset, 2 and 1, the module information must be nine tag-length-value fields in a
// fixed order. Index 1 is C2 (the version text), 3 is C5, 4 is C1, 5 is C8 and 6 is CD. Generation
// 3 makes START_CARD return 1, and CARD_APDU then returns 4.
TEST_F(EmulatorTest, ModuleInformationNamesTheGenerationAndTheLibraryLayout) {
    for (const char* generation : {"", "2", "1"}) {
        SCOPED_TRACE(generation);
        environment_.Set("QORSIM_GENERATION", generation);
        emulator_.PowerAndSelect();
        const Bytes answer = emulator_.Ok("00 CA 01 F1 00");
        ASSERT_GE(answer.size(), 3u);
        EXPECT_EQ(answer[1], 0x01) << "first element: tag, 01, value";
        const std::vector<Element> fields = SplitElements(answer);
        ASSERT_EQ(fields.size(), 9u);
        const std::vector<std::uint8_t> tags = {0xC0, 0xC2, 0xC4, 0xC5, 0xC1, 0xC8, 0xCD, 0xCB, 0xCC};
        for (std::size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(fields[i].tag, tags[i]) << i;
        const std::string version = ByteText(fields[1].value);
        if (std::string(generation) == "1") {
            EXPECT_THAT(version, HasSubstr("T.1.1"));
        } else {
            EXPECT_THAT(version, HasSubstr("T.2"));
            EXPECT_THAT(version, ::testing::Not(HasSubstr("T.1.1")));
        }
        EXPECT_EQ(fields[3].value, Bytes({0, 0, 0, 0})) << "no sale signed yet";
        EXPECT_EQ(fields[4].value.size(), 8u) << "serial number";
        EXPECT_EQ(fields[5].value, Bytes({0x03, 0xD2}));
        EXPECT_EQ(fields[6].value, Bytes({0, 0, 0})) << "not activated: no month";
    }
    environment_.Set("QORSIM_GENERATION", "3");
    EXPECT_EQ(emulator_.StartCard(), 1);
    EXPECT_EQ(emulator_.Send("00 CA 01 F1 00").result, 4) << "a card that did not start is not there";
}

// The file opens with a DER SEQUENCE, 30 82, followed by a two-byte length, so total is that
// length plus 4 header bytes; for example, 01 40 gives 324. Reads at offset 0x10 with Le 0x2C
// return bytes 16 to 59. An offset equal to total gives 6B00, and a P1 with its top bit set gives
// 6A86.
TEST_F(EmulatorTest, TheCertificateIsReadInBlocksAsLongAsTheFileAndNoFurther) {
    emulator_.PowerAndSelect();
    ASSERT_EQ(emulator_.Send(kSelectCertificate).result, 0);
    const Bytes first = emulator_.Ok("00 b0 0000 00");
    ASSERT_EQ(first.size(), 256u) << "Le 00 asks for 256 bytes";
    ASSERT_EQ(first[0], 0x30);
    ASSERT_EQ(first[1], 0x82);
    const std::size_t total = first[2] * 256u + first[3] + 4;
    ASSERT_GT(total, 256u);
    ASSERT_LT(total, 512u);

    const Bytes whole = ReadCertificateFile(emulator_);
    ASSERT_EQ(whole.size(), total);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), whole.begin()));
    EXPECT_TRUE(CertificateIsP256(whole));
    EXPECT_TRUE(CertificateIsSelfSigned(whole));

    char command[32];
    std::snprintf(command, sizeof command, "00 b0 0100 %02X", static_cast<unsigned>(total - 256));
    EXPECT_EQ(emulator_.Ok(command), Bytes(whole.begin() + 256, whole.end())) << "exactly the rest";
    EXPECT_EQ(emulator_.Ok("00 b0 0100 00"), Bytes(whole.begin() + 256, whole.end()))
        << "never more than the file holds";
    EXPECT_EQ(emulator_.Ok("00 b0 0010 2C"), Bytes(whole.begin() + 16, whole.begin() + 60)) << "Le 2C";
    std::snprintf(command, sizeof command, "00 b0 %04X 00", static_cast<unsigned>(total - 1));
    EXPECT_EQ(emulator_.Ok(command), Bytes({whole.back()}));
    std::snprintf(command, sizeof command, "00 b0 %04X 00", static_cast<unsigned>(total));
    EXPECT_EQ(emulator_.Send(command).result, 0x6B00);
    EXPECT_EQ(emulator_.Send("00 b0 8100 00").result, 0x6A86) << "short file identifiers are not supported";
    EXPECT_EQ(emulator_.Send("00 b0 0000").result, 0x6700);

    ASSERT_EQ(emulator_.Send(kSelectApplication).result, 0);
    EXPECT_EQ(emulator_.Send("00 b0 0000 00").result, 0x6986) << "selecting the application leaves the file";
}

// START_CARD clears both the application and the file selection, so both commands give 6985.
TEST_F(EmulatorTest, StartingTheCardForgetsTheSelection) {
    emulator_.PowerAndSelect();
    ASSERT_EQ(emulator_.Send(kSelectCertificate).result, 0);
    ASSERT_EQ(emulator_.StartCard(), 0);
    EXPECT_EQ(emulator_.Send("00 CA 01 F1 00").result, 0x6985);
    EXPECT_EQ(emulator_.Send("00 b0 0000 00").result, 0x6985);
}

// These entry points answer before START_CARD, while CARD_APDU still returns 4 at that point.
TEST_F(EmulatorTest, PassThroughEntryPointsAnswerWithoutACard) {
    EXPECT_GT(emulator_.swVersion_(0), 0);
    EXPECT_EQ(emulator_.hwVersion_(0), 0);
    EXPECT_EQ(emulator_.setApplHandle_(1234), 0);
    EXPECT_EQ(emulator_.Send("00 CA 01 F1 00").result, 4) << "no START_CARD yet";
}

// Trace lines are "> " followed by the command as sent, and "< " followed by the answer bytes and
// then the status word in parentheses. When there is no answer data, only the status word is
// printed.
TEST_F(EmulatorTest, DebugModePrintsEachCommandAndAnswerAndNothingOtherwise) {
    ::testing::internal::CaptureStderr();
    emulator_.PowerAndSelect();
    emulator_.Send("00 CA 01 F2 00");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ASSERT_EQ(emulator_.setDebugMode_(1), 0);
    ::testing::internal::CaptureStderr();
    emulator_.Send("00 CA 01 F2 00");
    emulator_.Send("00 CA 01 F3 00");
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(trace, HasSubstr("> 00 CA 01 F2 00\n"));
    EXPECT_THAT(trace, HasSubstr("< CD 03 00 00 00 CF 00 (90 00)\n"));
    EXPECT_THAT(trace, HasSubstr("> 00 CA 01 F3 00\n"));
    EXPECT_THAT(trace, HasSubstr("< (6A 88)\n"));

    ASSERT_EQ(emulator_.setDebugMode_(0), 0);
    ::testing::internal::CaptureStderr();
    emulator_.Send("00 CA 01 F2 00");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Lc 0x12 is 18 bytes: CD (6) + CE (4) + C3 (8). In the trace, each hex digit of the C3 value is
// starred, in both compact and spaced spelling. The code must appear in neither the command nor
// the GET DATA answer trace. C4 must be QORSIM- followed by the first 8 hex digits of C1.
TEST_F(EmulatorTest, DebugModeShowsTheActivationCommandWithItsCodeStarred) {
    emulator_.PowerAndSelect();
    ASSERT_EQ(emulator_.setDebugMode_(1), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(emulator_.Send("8042040012CD0420240601CE020815C30641424331323300").result, 0);
    EXPECT_EQ(emulator_.Send("80 42 04 00 12 CD 04 20 24 06 01 CE 02 08 15 C3 06 41 42 43 31 32 33 00").result, 0);
    const std::vector<Element> information = SplitElements(emulator_.Ok("00 CA 01 F1 00"));
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(trace, HasSubstr("> 8042040012CD0420240601CE020815C306************00\n"));
    EXPECT_THAT(trace, HasSubstr("> 80 42 04 00 12 CD 04 20 24 06 01 CE 02 08 15 C3 06 ** ** ** ** ** ** 00\n"));
    for (const char* code : {"414243313233", "41 42 43 31 32 33", "ABC123"}) {
        EXPECT_THAT(trace, ::testing::Not(HasSubstr(code))) << "neither in a command nor in an answer";
    }
    ASSERT_EQ(information.size(), 9u);
    EXPECT_EQ(ByteText(information[2].value), "QORSIM-" + CompactHex(information[4].value).substr(0, 8))
        << "C4 is the module's identity";
}

}  // namespace
}  // namespace qorsim_test
