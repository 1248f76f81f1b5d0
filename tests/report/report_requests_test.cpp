// QOR_REPORT, QOR_REPORT_SPAN and QOR_ACTIVATE as a host calls them: the command texts the
// driver receives, the records returned, and what reaches the host when a step fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/library_fixture.h"

namespace velmora_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

enum class Export { Report, ReportSpan, Activate };

// The host's text arguments before the output buffer (QOR_REPORT_SPAN uses all seven).
using TextArguments = std::array<const char*, 7>;

constexpr const char* kShortAnswer = "C0 01 02 C4 00 C5 01 01 CC 01 05";
constexpr const char* kShortAnswerRecords = "C0;02\nC4;\nC5;1\nCC;5\n";

// An answer with a rate group, a fixed group, a signature and the status word behind it.
constexpr const char* kFullAnswer =
    "C0 01 02 C4 03 41 42 43 C5 02 01 00 CC 01 05 CB 01 07 E1 0A D8 02 01 2D DB 02 19 00 DD 00 "
    "E7 08 D8 01 5C DC 02 00 0A 9E 04 01 02 03 04 90 00";
constexpr const char* kFullAnswerRecords =
    "C0;02\nC4;ABC\nC5;256\nCC;5\nCB;7\nE1D8;-012\nE1DB;1900\nE1DD;overflow\nE7D8;5\nE7DC;10\n"
    "9E;AEBAG-BA=\n";
constexpr const char* kFullAnswerBase64 = "wAECxANBQkPFAgEAzAEFywEH4QrYAgEt2wIZAN0A5wjYAVzcAgAKngQBAgMEkAA=";

// Its C5 value has five significant bytes: decoding stops after C0 and C4.
constexpr const char* kUndecodableAnswer = "C0 01 02 C4 03 41 42 43 C5 05 01 00 00 00 00 CC 01 05";
constexpr const char* kUndecodableAnswerBase64 = "wAECxANBQkPFBQEAAAAAzAEF";

// Request data CD 04 20 24 05 31 CE 02 09 07.
constexpr const char* kExampleRequestRecord = "REQ;zQQgJAUxzgIJBw==\n";

class ReportRequestsTest : public LibraryTest {
protected:
    int32_t Call(Export which, const TextArguments& texts, char* output) {
        switch (which) {
        case Export::Report:
            return api_.QOR_REPORT(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], output);
        case Export::ReportSpan:
            return api_.QOR_REPORT_SPAN(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5],
                                        texts[6], output);
        case Export::Activate:
            return api_.QOR_ACTIVATE(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], output);
        }
        return -1;
    }
    int32_t Call(Export which, const TextArguments& texts) { return Call(which, texts, Output()); }

    void AnswerReportCommands(const std::string& answer) {
        fake_.Script("8042", 0, answer, FAKE_PREFIX | FAKE_ALWAYS);
    }
};

const TextArguments kExampleReport = {"2024", "5", "31", "9", "7", "y", nullptr};
const TextArguments kExampleSpan = {"2024", "5", "31", "9", "7", "0A0B0C", "0D0E0F"};
const TextArguments kExampleActivation = {"2024", "5", "31", "9", "7", "ABC123", nullptr};

struct RequestCase {
    const char* what;
    Export which;
    TextArguments texts;
    const char* command;
};

TEST_F(ReportRequestsTest, RequestsReachTheDriverAsCompactReportCommands) {
    const RequestCase cases[] = {
        {"copies with y", Export::Report, kExampleReport, "804201000ACD0420240531CE02090700"},
        {"copies with Y, texts already two digits", Export::Report, {"2024", "05", "31", "09", "07", "Y"},
         "804201000ACD0420240531CE02090700"},
        {"flag n", Export::Report, {"2024", "5", "31", "9", "7", "n"}, "804202000ACD0420240531CE02090700"},
        {"flag yes", Export::Report, {"2024", "5", "31", "9", "7", "yes"}, "804202000ACD0420240531CE02090700"},
        {"flag empty", Export::Report, {"2024", "5", "31", "9", "7", ""}, "804202000ACD0420240531CE02090700"},
        {"flag null", Export::Report, {"2024", "5", "31", "9", "7", nullptr}, "804202000ACD0420240531CE02090700"},
        {"empty texts filled with 00", Export::Report, {"", "", "", "", "", ""}, "8042020009CD04000000CE02000000"},
        {"null texts filled with 00", Export::Report, {}, "8042020009CD04000000CE02000000"},
        {"one-digit year filled", Export::Report, {"7", "5", "31", "9", "7", "n"}, "8042020009CD04070531CE02090700"},
        // Texts go in as passed: a three-digit month gives an odd digit count, Lc counts pairs.
        {"long month kept whole", Export::Report, {"2024", "123", "31", "9", "7", "n"},
         "804202000ACD042024123" "31CE02090700"},
        {"span", Export::ReportSpan, kExampleSpan, "8042030014CD0420240531CE020907D0030A0B0CD1030D0E0F00"},
        {"span, one-digit year unchanged", Export::ReportSpan, {"7", "5", "31", "9", "7", "0A0B0C", "0D0E0F"},
         "8042030012CD047" "0531CE020907D0030A0B0CD1030D0E0F00"},
        {"span, empty year and values", Export::ReportSpan, {"", "5", "31", "9", "7", "", ""},
         "804203000CCD040531CE020907D003D10300"},
        {"span, empty month to minute filled", Export::ReportSpan, {"2024", "", "", "", "", "0A0B0C", "0D0E0F"},
         "8042030014CD0420240000CE020000D0030A0B0CD1030D0E0F00"},
        {"activation", Export::Activate, kExampleActivation, "8042040012CD0420240531CE020907C30641424331323300"},
        {"activation, empty code", Export::Activate, {"2024", "5", "31", "9", "7", ""},
         "804204000CCD0420240531CE020907C30600"},
        {"activation, code characters as their codes", Export::Activate, {"2024", "5", "31", "9", "7", "a b~"},
         "8042040010CD0420240531CE020907C3066120627E00"},
        {"activation, one-digit year unchanged", Export::Activate, {"7", "5", "31", "9", "7", "ABC123"},
         "8042040010CD047" "0531CE020907C30641424331323300"},
    };
    LoadFakeDriver();
    AnswerReportCommands(kShortAnswer);
    for (const RequestCase& request : cases) {
        EXPECT_EQ(Call(request.which, request.texts), RC_OK) << request.what;
        EXPECT_EQ(fake_.Commands().back(), request.command) << request.what;
    }
    EXPECT_EQ(fake_.Commands().front(), kSelectQor) << "the card is made ready first";
}

TEST_F(ReportRequestsTest, ReportWithCopiesReturnsRequestAndAnswerBeforeTheDecodedRecords) {
    LoadFakeDriver();
    AnswerReportCommands(kFullAnswer);
    ASSERT_EQ(Call(Export::Report, kExampleReport), RC_OK);
    EXPECT_EQ(OutputString(), std::string(kExampleRequestRecord) + "RES;" + kFullAnswerBase64 + "\n" +
                                  kFullAnswerRecords);
}

TEST_F(ReportRequestsTest, EveryOperationReturnsTheDecodedAnswerAlone) {
    LoadFakeDriver();
    AnswerReportCommands(kFullAnswer);
    const TextArguments reportWithoutCopies = {"2024", "5", "31", "9", "7", "n"};
    for (const auto& [which, texts] : {std::pair{Export::Report, reportWithoutCopies},
                                       std::pair{Export::ReportSpan, kExampleSpan},
                                       std::pair{Export::Activate, kExampleActivation}}) {
        EXPECT_EQ(Call(which, texts), RC_OK);
        EXPECT_EQ(OutputString(), kFullAnswerRecords);
    }
}

struct FailureRow {
    const char* what;
    Export which;
    TextArguments texts;
    int32_t result;
    std::string output;
};

TEST_F(ReportRequestsTest, BeforeLoadInterfaceOnlyTheRequestCopyReachesTheHost) {
    const FailureRow rows[] = {
        {"report with copies", Export::Report, kExampleReport, RC_DRIVER_NOT_LOADED, kExampleRequestRecord},
        {"report", Export::Report, {"2024", "5", "31", "9", "7", "n"}, RC_DRIVER_NOT_LOADED, ""},
        {"span", Export::ReportSpan, kExampleSpan, RC_DRIVER_NOT_LOADED, ""},
        {"activation", Export::Activate, kExampleActivation, RC_DRIVER_NOT_LOADED, ""},
    };
    for (const FailureRow& row : rows) {
        EXPECT_EQ(Call(row.which, row.texts), row.result) << row.what;
        EXPECT_EQ(OutputString(), row.output) << row.what;
    }
    EXPECT_THAT(fake_.Calls(), IsEmpty());
}

TEST_F(ReportRequestsTest, AFailedExchangeReturnsItsCodeAndNoAnswerRecords) {
    LoadFakeDriver();
    fake_.Script("8042", 0x6A80, kFullAnswer, FAKE_PREFIX);
    EXPECT_EQ(Call(Export::Report, kExampleReport), 0x6A80);
    EXPECT_EQ(OutputString(), kExampleRequestRecord);

    fake_.Script("8042", 4, "", FAKE_PREFIX);
    EXPECT_EQ(Call(Export::ReportSpan, kExampleSpan), 4);
    EXPECT_EQ(OutputString(), "");

    fake_.Reset();
    fake_.SetStartResult(1);
    EXPECT_EQ(Call(Export::Report, kExampleReport), 1) << "the card is started again after 4";
    EXPECT_EQ(OutputString(), kExampleRequestRecord);
    EXPECT_THAT(fake_.Calls(), ElementsAre("START_CARD"));
}

TEST_F(ReportRequestsTest, AnUndecodableAnswerGives265WithTheRecordsDecodedBefore) {
    const FailureRow rows[] = {
        {"report with copies", Export::Report, kExampleReport, RC_BAD_RESPONSE,
         std::string(kExampleRequestRecord) + "RES;" + kUndecodableAnswerBase64 + "\nC0;02\nC4;ABC\n"},
        {"span", Export::ReportSpan, kExampleSpan, RC_BAD_RESPONSE, "C0;02\nC4;ABC\n"},
        {"activation", Export::Activate, kExampleActivation, RC_BAD_RESPONSE, "C0;02\nC4;ABC\n"},
    };
    LoadFakeDriver();
    AnswerReportCommands(kUndecodableAnswer);
    for (const FailureRow& row : rows) {
        EXPECT_EQ(Call(row.which, row.texts), row.result) << row.what;
        EXPECT_EQ(OutputString(), row.output) << row.what;
    }

    // An empty answer (unscripted command) is cut before its first element.
    fake_.Reset();
    EXPECT_EQ(Call(Export::Report, kExampleReport), RC_BAD_RESPONSE);
    EXPECT_EQ(OutputString(), std::string(kExampleRequestRecord) + "RES;\n");
}

TEST_F(ReportRequestsTest, RequestDataOver255BytesIsRefusedBeforeAnythingIsSent) {
    LoadFakeDriver();
    std::string longYear;
    for (int i = 0; i < 300; ++i) longYear += "AB";  // data of 308 bytes
    const std::string longValue(600, 'A');

    EXPECT_EQ(Call(Export::Report, {longYear.c_str(), "5", "31", "9", "7", "y"}), RC_CONVERSION_FAILED);
    const std::string output = OutputString();
    EXPECT_EQ(output.rfind("REQ;zQSrq6urq6ur", 0), 0u) << "the request copy is made before the send";
    EXPECT_EQ(output.size(), 4 + 412 + 1u) << "one record: Base64 of the whole 308 bytes";

    EXPECT_EQ(Call(Export::ReportSpan, {"2024", "5", "31", "9", "7", longValue.c_str(), "0D0E0F"}),
              RC_CONVERSION_FAILED);
    EXPECT_EQ(OutputString(), "");
    EXPECT_EQ(Call(Export::Activate, {"2024", "5", "31", "9", "7", longValue.c_str()}), RC_CONVERSION_FAILED);
    EXPECT_EQ(OutputString(), "");
    EXPECT_THAT(fake_.Calls(), IsEmpty()) << "not even START_CARD";

    // 255 bytes still go: the year makes up 255 - 12 of them.
    const std::string fittingYear(2 * (255 - 12), '1');
    AnswerReportCommands(kShortAnswer);
    EXPECT_EQ(Call(Export::ReportSpan, {fittingYear.c_str(), "5", "31", "9", "7", "", ""}), RC_OK);
    EXPECT_EQ(fake_.Commands().back(), "80420300FFCD04" + fittingYear + "0531CE020907D003D10300");
}

TEST_F(ReportRequestsTest, AMissingOrTooSmallBufferGives260AfterTheExchange) {
    LoadFakeDriver();
    fake_.Script("8042", 0, kFullAnswer, FAKE_PREFIX);
    EXPECT_EQ(Call(Export::Report, kExampleReport, nullptr), RC_OUTPUT_BUFFER);
    EXPECT_EQ(fake_.Commands().back(), "804201000ACD0420240531CE02090700");

    fake_.Script("8042", 0, kUndecodableAnswer, FAKE_PREFIX);
    EXPECT_EQ(Call(Export::Activate, kExampleActivation, nullptr), RC_OUTPUT_BUFFER) << "260 wins over 265";

    AnswerReportCommands(kShortAnswer);
    const std::string records = kShortAnswerRecords;
    ASSERT_EQ(api_.SET_OUTPUT_SIZE(static_cast<uint32_t>(records.size())), RC_OK);
    EXPECT_EQ(Call(Export::ReportSpan, kExampleSpan), RC_OUTPUT_BUFFER);
    EXPECT_EQ(OutputString(), "");
    ASSERT_EQ(api_.SET_OUTPUT_SIZE(static_cast<uint32_t>(records.size() + 1)), RC_OK);
    EXPECT_EQ(Call(Export::ReportSpan, kExampleSpan), RC_OK);
    EXPECT_EQ(OutputString(), records);
}

}  // namespace
}  // namespace velmora_test
