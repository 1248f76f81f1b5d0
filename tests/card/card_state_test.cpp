// Starting the card and selecting the module application once, and forgetting both on 3 and 4.
#include "card/card_commands.h"
#include "card_fixture.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using velmora_test::kSelectQor;

constexpr const char* kGetInformation = "00 CA 01 F1 00";

TEST_F(CardTest, FirstOperationStartsAndSelectsOnceThenOnlyItsCommandIsSent) {
    fake_.Script(kGetInformation, 0, "01 02", FAKE_ALWAYS);
    EXPECT_EQ(GetInformationData(card_, answer_), RC_OK);
    EXPECT_EQ(AnswerBytes(), (Bytes{0x01, 0x02}));
    EXPECT_EQ(GetInformationData(card_, answer_), RC_OK);
    EXPECT_THAT(fake_.Calls(), ElementsAre("START_CARD", std::string("CARD_APDU ") + kSelectQor,
                                           std::string("CARD_APDU ") + kGetInformation,
                                           std::string("CARD_APDU ") + kGetInformation));
    EXPECT_TRUE(card_.Started());
    EXPECT_TRUE(card_.ApplicationSelected());
}

TEST_F(CardTest, ResetOrRemovedCardIsStartedAgainByTheNextOperation) {
    for (std::int32_t lost : {3, 4}) {
        SCOPED_TRACE(lost);
        ASSERT_EQ(card_.EnsureReady(), RC_OK);
        fake_.Reset();
        const std::uint64_t session = card_.Session();
        fake_.Script(kGetInformation, lost, "99 99");
        EXPECT_EQ(card_.SendApdu(kGetInformation, &response_, &extra_), lost);
        EXPECT_STREQ(response_, "") << "the response after 3 or 4 is the empty text";
        EXPECT_FALSE(card_.Started());
        EXPECT_FALSE(card_.ApplicationSelected());
        EXPECT_EQ(GetInformationData(card_, answer_), RC_OK);
        EXPECT_EQ(card_.Session(), session + 1);
        EXPECT_THAT(fake_.Commands(),
                    ElementsAre(kGetInformation, kSelectQor, kGetInformation));
    }
}

TEST_F(CardTest, OtherDriverFailuresKeepTheCardState) {
    ASSERT_EQ(card_.EnsureReady(), RC_OK);
    fake_.Reset();
    fake_.Script(kGetInformation, 5);
    EXPECT_EQ(GetInformationData(card_, answer_), 5);
    EXPECT_EQ(GetInformationData(card_, answer_), RC_OK);
    EXPECT_THAT(fake_.Calls(), ElementsAre(std::string("CARD_APDU ") + kGetInformation,
                                           std::string("CARD_APDU ") + kGetInformation));
}

TEST_F(CardTest, FailedStartIsReturnedAndTriedAgainNextTime) {
    fake_.SetStartResult(1);
    const std::uint64_t session = card_.Session();
    EXPECT_EQ(GetInformationData(card_, answer_), 1);
    EXPECT_FALSE(card_.Started());
    EXPECT_TRUE(fake_.Commands().empty());
    fake_.SetStartResult(0);
    EXPECT_EQ(GetInformationData(card_, answer_), RC_OK);
    EXPECT_EQ(card_.Session(), session + 2) << "each start begins a new card session";
    EXPECT_THAT(fake_.Calls(), ElementsAre("START_CARD", "START_CARD",
                                           std::string("CARD_APDU ") + kSelectQor,
                                           std::string("CARD_APDU ") + kGetInformation));
}

TEST_F(CardTest, FailedSelectionIsSentAgainWithoutRestartingTheCard) {
    fake_.Script(kSelectQor, 0x6A82);
    EXPECT_EQ(GetInformationData(card_, answer_), 0x6A82);
    EXPECT_TRUE(card_.Started());
    EXPECT_FALSE(card_.ApplicationSelected());
    EXPECT_EQ(GetInformationData(card_, answer_), RC_OK);
    EXPECT_THAT(fake_.Calls(), ElementsAre("START_CARD", std::string("CARD_APDU ") + kSelectQor,
                                           std::string("CARD_APDU ") + kSelectQor,
                                           std::string("CARD_APDU ") + kGetInformation));
}

TEST_F(CardTest, SuccessWithoutAResponseAddressReadsAsEmpty) {
    fake_.Script(kGetInformation, 0, "", FAKE_NULL_RESPONSE);
    response_ = nullptr;
    EXPECT_EQ(card_.SendApdu(kGetInformation, &response_, &extra_), RC_OK);
    ASSERT_NE(response_, nullptr);
    EXPECT_STREQ(response_, "");
}

TEST_F(CardTest, AnEarlierAnswerIsNeverTakenForAMissingOne) {
    const char* earlier = "30 82 00 0C";
    response_ = earlier;
    fake_.Script(kGetInformation, 0, "", FAKE_NULL_RESPONSE);
    EXPECT_EQ(card_.SendApdu(kGetInformation, &response_, &extra_), RC_OK);
    EXPECT_STREQ(response_, "");
    answer_.Read(earlier);
    fake_.Script(kGetInformation, 0, "", FAKE_NULL_RESPONSE);
    EXPECT_EQ(GetInformationData(card_, answer_), RC_OK);
    EXPECT_TRUE(answer_.Bytes().empty()) << "an earlier answer is not kept either";
}

TEST_F(CardTest, MissingEntryPointsGiveNotAvailable) {
    ASSERT_EQ(LoadInterface(parts_.driver, velmora_test::DriverName("fakereader_apdu_only")), RC_OK);
    EXPECT_EQ(card_.EnsureReady(), RC_NOT_AVAILABLE) << "START_CARD is absent";
    EXPECT_EQ(GetInformationData(card_, answer_), RC_NOT_AVAILABLE);
    EXPECT_FALSE(card_.Started());
}

}  // namespace
}  // namespace velmora
