// The report answer decoder on its own: records by position, groups, the signature, failures
// and every cut of a valid answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"
#include "base/conversion_failure.h"
#include "report/report_decoder.h"

namespace velmora {
namespace {

using ::testing::ElementsAreArray;

struct Outcome {
    bool failed = false;
    std::vector<std::string> records;  // "tag;value"
};

// Decodes from a heap copy of exactly the answer's length, so that a read past its end
// leaves the allocation (visible under the sanitizer build).
Outcome Decode(std::string_view answer) {
    Records records;
    const std::unique_ptr<char[]> copy(new char[answer.size() + 1]);
    answer.copy(copy.get(), answer.size());
    Outcome outcome;
    try {
        DecodeReportResponse(HexAnswer(std::string_view(copy.get(), answer.size())), records);
    } catch (const ConversionFailure&) {
        outcome.failed = true;
    }
    const std::string text(records.Text());
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "record without line feed: " << text.substr(start);
            break;
        }
        outcome.records.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return outcome;
}

std::string WithoutSpaces(std::string_view text) {
    std::string compact;
    for (char character : text) {
        if (character != ' ') compact.push_back(character);
    }
    return compact;
}

// One stretch of an answer: its bytes, the record it yields (if any), and whether an answer
// cut right after it is a complete shorter answer. A mark's tag and its unread length byte
// are two stretches: the answer may end after the tag.
struct Piece {
    std::string hex;
    std::string record;
    bool completesAnswer = false;
};
constexpr bool kComplete = true;

struct ValidAnswer {
    std::string name;
    std::vector<Piece> pieces;

    std::string Hex() const {
        std::string hex;
        for (const Piece& piece : pieces) hex += (hex.empty() ? "" : " ") + piece.hex;
        return hex;
    }
    std::vector<std::string> Records() const { return RecordsWithin(static_cast<std::size_t>(-1)); }
    // The records of the pieces that lie wholly within the first byteCount bytes.
    std::vector<std::string> RecordsWithin(std::size_t byteCount) const {
        std::vector<std::string> records;
        std::size_t end = 0;
        for (const Piece& piece : pieces) {
            end += WithoutSpaces(piece.hex).size() / 2;
            if (end > byteCount) break;
            if (!piece.record.empty()) records.push_back(piece.record);
        }
        return records;
    }
    bool CompleteAfter(std::size_t byteCount) const {
        std::size_t end = 0;
        for (const Piece& piece : pieces) {
            end += WithoutSpaces(piece.hex).size() / 2;
            if (end == byteCount) return piece.completesAnswer;
        }
        return false;
    }
};

const std::vector<Piece> kHeader = {
    {"C0 01 02", "C0;02"},
    {"C4 03 41 42 43", "C4;ABC"},
    {"C5 02 01 00", "C5;256"},
    {"CC 01 05", "CC;5", kComplete},
};

std::vector<Piece> AfterHeader(std::vector<Piece> rest) {
    std::vector<Piece> pieces = kHeader;
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    return pieces;
}

const std::vector<ValidAnswer>& ValidAnswers() {
    static const std::vector<ValidAnswer> answers = {
        {"ModuleExample",
         AfterHeader({
             {"CB 01 07", "CB;7", kComplete},
             {"E1 0A", ""},
             {"D8 02 01 2D", "E1D8;-012"},
             {"DB 02 19 00", "E1DB;1900", kComplete},
             {"DD", "E1DD;overflow", kComplete}, {"00", "", kComplete},
             {"E7 08", ""},
             {"D8 01 5C", "E7D8;5"},
             {"DC 02 00 0A", "E7DC;10", kComplete},
             {"9E 04 01 02 03 04", "9E;AEBAG-BA=", kComplete},
         })},
        {"EveryOptionalElement",
         AfterHeader({
             {"D2 01 09", "D2;9", kComplete},
             {"D3 04 00 00 01 00", "D3;256", kComplete},
             {"CB 02 FF FF", "CB;65535", kComplete},
             {"E2 0E", ""},
             {"D8 02 12 3C", "E2D8;123"},
             {"D9 02 01 0D", "E2D9;-010"},
             {"DB 01 50", "E2DB;0050", kComplete},
             {"DD", "E2DD;overflow", kComplete}, {"00", "", kComplete},
             {"DE", "E2DE;vatChange", kComplete}, {"00", "", kComplete},
             {"E7 07", ""},
             {"D8 01 0C", "E7D8;0"},
             {"DC 01 03", "E7DC;3", kComplete},
             {"DD", "E7DD;overflow", kComplete}, {"00", "", kComplete},
             {"E8 07", ""},
             {"D8 01 1D", "E8D8;-1"},
             {"DC 04 FF FF FF FF", "E8DC;-1", kComplete},
             {"DD", "E8DD;overflow", kComplete}, {"00", "", kComplete},
             {"E9 09", ""},
             {"D8 02 99 9C", "E9D8;999"},
             {"DC 05 01 00 00 00 02", "E9DC;2", kComplete},
             {"DD", "E9DD;overflow", kComplete}, {"00", "", kComplete},
             {"9E 03 AA BB CC", "9E;VK54Y-===", kComplete},
             {"90", "", kComplete},  // status word after the signature: never read
             {"00", "", kComplete},
         })},
        {"RateGroupsInAnyOrderAndRepeated",
         AfterHeader({
             {"E3 08", ""},
             {"D8 01 3C", "E3D8;3"},
             {"DB 02 07 50", "E3DB;0750", kComplete},
             {"E1 08", ""},
             {"D8 01 1C", "E1D8;1"},
             {"DB 02 19 00", "E1DB;1900", kComplete},
             {"E3 0A", ""},
             {"D8 01 4D", "E3D8;-4"},
             {"DB 02 07 50", "E3DB;0750", kComplete},
             {"DE", "E3DE;vatChange", kComplete}, {"00", "", kComplete},
             {"E6 07", ""},
             {"D8 01 0C", "E6D8;0"},
             {"DB 01 00", "E6DB;0000", kComplete},
         })},
        {"SecondAmountAndRateChangeWithoutOverflow",
         AfterHeader({
             {"E5 0D", ""},
             {"D8 02 01 0C", "E5D8;010"},
             {"D9 02 01 0D", "E5D9;-010"},
             {"DB 02 10 00", "E5DB;1000", kComplete},
             {"DE", "E5DE;vatChange", kComplete}, {"00", "", kComplete},
             {"9E 01 09", "9E;BE===-===", kComplete},
         })},
        {"E8BeforeE7TakesTheE7BytesAsSignature",
         AfterHeader({
             {"E8 07", ""},
             {"D8 01 2C", "E8D8;2"},
             {"DC 01 01", "E8DC;1", kComplete},
             // E7 is tested before E8 only: its bytes stand where the signature belongs.
             {"E7 08 D8 01 5C DC 02 00 0A 9E", "9E;3AAVZ-XACAA-FJ4==-=", kComplete},
             {"04", "", kComplete},
             {"01", "", kComplete},
         })},
        {"StatusWordAfterTheGroupsGivesNoSignature",
         AfterHeader({
             {"E1 08", ""},
             {"D8 01 1C", "E1D8;1"},
             {"DB 02 19 00", "E1DB;1900", kComplete},
             {"90 00", "", kComplete},
         })},
        {"OptionalNumbersOutOfOrder",
         AfterHeader({
             {"D3 01 02", "D3;2", kComplete},
             // D2 is tested before D3 only: it stands where the signature belongs.
             {"D2 01 09", "9E;BE===-===", kComplete},
         })},
        {"EmptyValuesAndTagsReadByPosition",
         {
             {"00 00 7F", "C0;7F"},
             {"00 00", "C4;"},
             {"00 01 07", "C5;7"},
             {"00 01 00", "CC;0", kComplete},
             {"E4 06", ""},
             {"00 00", "E4D8;"},
             {"00 00", "E4DB;0000", kComplete},
             {"E9 04", ""},
             {"00 00", "E9D8;"},
             {"00 00", "E9DC;0", kComplete},
             {"9E 00", "", kComplete},
         }},
    };
    return answers;
}

class ValidAnswerTest : public ::testing::TestWithParam<ValidAnswer> {};

TEST_P(ValidAnswerTest, DecodesEveryValueInOrder) {
    const Outcome outcome = Decode(GetParam().Hex());
    EXPECT_FALSE(outcome.failed);
    EXPECT_THAT(outcome.records, ElementsAreArray(GetParam().Records()));
}

TEST_P(ValidAnswerTest, DecodesTheSameCompactInLowerCaseAndWithAnOddLastDigit) {
    std::string compactLower;
    for (char character : WithoutSpaces(GetParam().Hex())) {
        compactLower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(character))));
    }
    for (const std::string& answer : {compactLower, compactLower + "7", compactLower + "Z"}) {
        const Outcome outcome = Decode(answer);
        EXPECT_FALSE(outcome.failed) << answer;
        EXPECT_THAT(outcome.records, ElementsAreArray(GetParam().Records())) << answer;
    }
}

// Every cut of the compact text, odd digit counts included: a cut after a complete shorter
// answer decodes as that answer, any other cut fails; either way the records are those of
// the elements the cut leaves whole.
TEST_P(ValidAnswerTest, EveryCutDecodesAsAShorterAnswerOrFails) {
    const std::string compact = WithoutSpaces(GetParam().Hex());
    for (std::size_t digits = 0; digits <= compact.size(); ++digits) {
        const std::size_t bytes = digits / 2;
        const Outcome outcome = Decode(std::string_view(compact).substr(0, digits));
        EXPECT_EQ(outcome.failed, !GetParam().CompleteAfter(bytes)) << "cut after " << digits << " digits";
        EXPECT_THAT(outcome.records, ElementsAreArray(GetParam().RecordsWithin(bytes)))
            << "cut after " << digits << " digits";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ValidAnswerTest, ::testing::ValuesIn(ValidAnswers()),
                         [](const ::testing::TestParamInfo<ValidAnswer>& answer) { return answer.param.name; });

std::string Repeated(std::string_view text, std::size_t count) {
    std::string repeated;
    for (std::size_t i = 0; i < count; ++i) repeated += text;
    return repeated;
}

struct FailingAnswer {
    const char* why;
    std::string hex;
    std::vector<std::string> recordsBefore;
};

TEST(ReportDecoderTest, FailuresKeepTheRecordsAppendedBefore) {
    const std::vector<std::string> header = {"C0;02", "C4;ABC", "C5;256", "CC;5"};
    const FailingAnswer cases[] = {
        {"empty answer", "", {}},
        {"status word only", "6A 80", {}},
        {"not hexadecimal", "C0 01 02 C4 00 C5 01 0G CC 01 05", {}},
        {"tab inside the answer", "C0 01 02 C4 00 C5 01\t01 CC 01 05", {}},
        {"C5 above FFFFFFFF", "C0 01 02 C4 03 41 42 43 C5 05 01 00 00 00 00 CC 01 05", {"C0;02", "C4;ABC"}},
        {"C5 empty", "C0 01 02 C4 03 41 42 43 C5 00 CC 01 05", {"C0;02", "C4;ABC"}},
        {"CB empty", "C0 01 02 C4 03 41 42 43 C5 02 01 00 CC 01 05 CB 00", header},
        {"D2 of 128 bytes",
         "C0 01 02 C4 03 41 42 43 C5 02 01 00 CC 01 05 D2 80" + Repeated(" 00", 127) + " 01", header},
        {"C4 longer than the answer", "C0 01 02 C4 05 41 42 43", {"C0;02"}},
        {"C4 holding a line feed", "C0 01 02 C4 03 41 0A 43 C5 02 01 00 CC 01 05", {"C0;02"}},
        {"C4 holding a carriage return", "C0 01 02 C4 01 0D C5 02 01 00 CC 01 05", {"C0;02"}},
        {"one byte where the signature stands", "C0 01 02 C4 03 41 42 43 C5 02 01 00 CC 01 05 90", header},
        {"signature cut short", "C0 01 02 C4 03 41 42 43 C5 02 01 00 CC 01 05 9E 04 01 02 03", header},
        {"rate group without its rate",
         "C0 01 02 C4 03 41 42 43 C5 02 01 00 CC 01 05 E1 03 D8 01 1C",
         {"C0;02", "C4;ABC", "C5;256", "CC;5", "E1D8;1"}},
    };
    for (const FailingAnswer& answer : cases) {
        const Outcome outcome = Decode(answer.hex);
        EXPECT_TRUE(outcome.failed) << answer.why;
        EXPECT_THAT(outcome.records, ElementsAreArray(answer.recordsBefore)) << answer.why;
    }
}

// No fixed working area: an answer of several thousand bytes is decoded to its last element.
TEST(ReportDecoderTest, AnswersLongerThan1024BytesAreDecodedWhole) {
    std::string answer = "C0 01 02 C4 FF";
    std::vector<std::string> expected = {"C0;02", "C4;" + std::string(255, 'x')};
    for (int i = 0; i < 255; ++i) answer += " 78";
    answer += " C5 01 01 CC 01 02";
    expected.insert(expected.end(), {"C5;1", "CC;2"});
    const char* groupTags[] = {"E1", "E2", "E3", "E4", "E5", "E6"};
    for (int group = 0; group < 200; ++group) {
        const int digit = group % 10;
        const std::string tag = groupTags[group % 6];
        answer += " " + tag + " 08 D8 01 " + std::to_string(digit) + "C DB 02 19 00";
        expected.push_back(tag + "D8;" + std::to_string(digit));
        expected.push_back(tag + "DB;1900");
    }
    answer += " 9E 05 00 00 00 00 00";
    expected.push_back("9E;AAAAA-AAA");
    ASSERT_GT(WithoutSpaces(answer).size() / 2, 1024u);

    const Outcome outcome = Decode(answer);
    EXPECT_FALSE(outcome.failed);
    EXPECT_THAT(outcome.records, ElementsAreArray(expected));
}

}  // namespace
}  // namespace velmora
