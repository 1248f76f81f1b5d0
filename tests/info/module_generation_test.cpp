// The module generation read from the version text, and how long it holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/card_commands.h"
#include "info/module_information.h"
#include "info_test_helpers.h"
#include "support/library_parts.h"

namespace velmora {
namespace {

using info_test::Field;
using info_test::InformationAnswer;
using info_test::SpacedHex;

constexpr const char* kGetInformation = "00 CA 01 F1 00";
constexpr const char* kGetBookedMonths = "00 CA 01 F2 00";

std::string AnswerWithVersion(const std::string& version) {
    return InformationAnswer().With(1, Field("C2", version.size(), SpacedHex(version))).Text();
}

class ModuleGenerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_.Reset();
        parts_.LoadFakeDriver();
    }

    ResultCode ReadVersion(const std::string& version) {
        fake_.Script(kGetInformation, 0, AnswerWithVersion(version));
        return ReadModuleInformation();
    }
    ResultCode ReadModuleInformation() { return parts_.module.ReadInformation(); }
    std::int32_t ModuleGeneration() const { return parts_.module.Generation(); }

    // The card reports a reset on some other command; the next operation starts it again.
    void LoseTheCard() {
        HexAnswer answer;
        fake_.Script(kGetBookedMonths, 4);
        ASSERT_EQ(GetBookedMonthsData(parts_.card, answer), 4);
    }

    velmora_test::FakeDriver fake_;
    velmora_test::LibraryParts parts_;
};

TEST_F(ModuleGenerationTest, TheVersionTextDecidesTheGeneration) {
    struct VersionCase {
        const char* version;
        std::int32_t generation;
    };
    const std::vector<VersionCase> cases = {
        {"QOR T.1.1", 1},      {"T.1.1 T.2", 1},  {"V.2 T.1.1", 1}, {"QOR T.2.3", 2},
        {"T.2", 2},            {"xxV.2yy", 2},    {"T.2 V.2", 2},   {"t.2", 0},
        {"v.2", 0},            {"t.1.1", 0},      {"T.1.2", 0},     {"T1.1 T2 V2", 0},
        {"", 0},
    };
    for (const VersionCase& known : cases) {
        SCOPED_TRACE(known.version);
        // A read right before with another generation shows that every read derives it anew.
        ASSERT_EQ(ReadVersion(known.generation == 1 ? "T.2" : "T.1.1"), RC_OK);
        EXPECT_EQ(ReadVersion(known.version), RC_OK);
        EXPECT_EQ(ModuleGeneration(), known.generation);
    }
}

TEST_F(ModuleGenerationTest, FailedReadsLeaveTheGenerationAsItWas) {
    ASSERT_EQ(ReadVersion("T.1.1"), RC_OK);
    ASSERT_EQ(ModuleGeneration(), 1);

    fake_.Script(kGetInformation, 5, AnswerWithVersion("T.2"));
    EXPECT_EQ(ReadModuleInformation(), 5);
    EXPECT_EQ(ModuleGeneration(), 1);

    const std::string versionThenBadNumber =
        InformationAnswer().With(1, Field("C2", 3, SpacedHex("T.2"))).With(3, Field("C5", 0, "")).Text();
    fake_.Script(kGetInformation, 0, versionThenBadNumber);
    EXPECT_EQ(ReadModuleInformation(), RC_BAD_RESPONSE);
    EXPECT_EQ(ModuleGeneration(), 1) << "a version text decoded before the failure does not count";

    EXPECT_EQ(ReadVersion("V.2"), RC_OK);
    EXPECT_EQ(ModuleGeneration(), 2);
}

TEST_F(ModuleGenerationTest, ACardStartMakesItZeroUntilReadAgain) {
    ASSERT_EQ(ReadVersion("T.2"), RC_OK);
    LoseTheCard();
    EXPECT_EQ(ModuleGeneration(), 2) << "only starting the card again forgets it";

    HexAnswer answer;
    ASSERT_EQ(GetBookedMonthsData(parts_.card, answer), RC_OK);
    EXPECT_EQ(ModuleGeneration(), 0);

    EXPECT_EQ(ReadVersion("T.1.1"), RC_OK);
    EXPECT_EQ(ModuleGeneration(), 1);
}

TEST_F(ModuleGenerationTest, AReadThatStartsTheCardKeepsWhatItRead) {
    ASSERT_EQ(ReadVersion("T.1.1"), RC_OK);
    LoseTheCard();
    fake_.Reset();
    EXPECT_EQ(ReadVersion("T.2"), RC_OK);
    EXPECT_EQ(fake_.Calls().front(), "START_CARD");
    EXPECT_EQ(ModuleGeneration(), 2);
}

TEST_F(ModuleGenerationTest, AFailedStartOrFailedReadAfterAStartLeavesZero) {
    ASSERT_EQ(ReadVersion("T.2"), RC_OK);
    LoseTheCard();
    fake_.SetStartResult(1);
    EXPECT_EQ(ReadVersion("T.2"), 1);
    EXPECT_EQ(ModuleGeneration(), 0);

    fake_.Reset();  // starts succeed again
    fake_.Script(kGetInformation, 0, "F1 09 5A C2");
    EXPECT_EQ(ReadModuleInformation(), RC_BAD_RESPONSE);
    EXPECT_EQ(fake_.Calls().front(), "START_CARD");
    EXPECT_EQ(ModuleGeneration(), 0);
}

}  // namespace
}  // namespace velmora
