// START_CARD: the PC/SC context, the choice of reader and card, the connection, and each way
// it fails.
#include "driver_fixture.h"

namespace velmora_pcsc_test {
namespace {

using ::testing::ElementsAre;
using velmora_pcsc::kNoCard;
using velmora_pcsc::kNoReader;
using velmora_pcsc::kNoService;
using velmora_pcsc::kOk;
using velmora_pcsc::kReaderNotFound;
using velmora_pcsc::PcscResult;

using StartCardTest = DriverTest;

TEST_F(StartCardTest, FirstStartMakesAContextAndConnectsExclusivelyOfferingT0AndT1) {
    // One reader with a card gives one reader to choose and one connection to make.
    pcsc_.AddReaderWithCard("Reader A");
    EXPECT_EQ(driver_.StartCard(""), kOk);
    // SCardListReaders appears twice: the expected call sequence reads the list of names in two
    // calls before the reader's state is checked.
    EXPECT_THAT(pcsc_.Calls(),
                ElementsAre("SCardEstablishContext", "SCardListReaders", "SCardListReaders",
                            "SCardGetStatusChange", "SCardConnect Reader A"));
    EXPECT_EQ(pcsc_.LastShareMode(), static_cast<DWORD>(SCARD_SHARE_EXCLUSIVE));
    EXPECT_EQ(pcsc_.LastPreferredProtocols(),
              static_cast<DWORD>(SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1));
}

// The three starts alternate the sharing mode, so each case shows that a start takes the mode it
// is given, not the mode of the start before.
TEST_F(StartCardTest, EachStartOpensTheCardAsItIsAskedTo) {
    driver_.SetDebug(true);
    pcsc_.AddReaderWithCard("Reader A");
    const struct {
        velmora_pcsc::Sharing sharing;
        DWORD shareMode;
        const char* traced;
    } cases[] = {
        {velmora_pcsc::Sharing::kShared, SCARD_SHARE_SHARED, "START_CARD (shared)"},
        {velmora_pcsc::Sharing::kExclusive, SCARD_SHARE_EXCLUSIVE, "START_CARD (exclusive)"},
        {velmora_pcsc::Sharing::kShared, SCARD_SHARE_SHARED, "START_CARD (shared)"},
    };
    for (const auto& start : cases) {
        // Clearing the trace makes front() the first line this start wrote, its START_CARD
        // heading.
        trace_.clear();
        EXPECT_EQ(driver_.StartCard("", start.sharing), kOk) << start.traced;
        EXPECT_EQ(pcsc_.LastShareMode(), start.shareMode) << start.traced;
        ASSERT_FALSE(trace_.empty());
        EXPECT_EQ(trace_.front(), start.traced);
    }
}

TEST_F(StartCardTest, ACardAnotherProgramUsesIsRefusedWithTheSharingViolationNamed) {
    driver_.SetDebug(true);
    pcsc_.AddReaderWithCard("Reader A");
    pcsc_.FailNext("SCardConnect", SCARD_E_SHARING_VIOLATION);
    // The refusal comes back as the PC/SC code itself, as a signed 32-bit number, not as one of
    // the driver's own results.
    EXPECT_EQ(driver_.StartCard("Reader"), -2146435061) << "passed on as the PC/SC code";
    EXPECT_THAT(trace_, ::testing::Contains("START_CARD (exclusive, reader \"Reader\")"));
    EXPECT_THAT(trace_, ::testing::Contains("SCardConnect(\"Reader A\") -> SCARD_E_SHARING_VIOLATION (0x8010000B)"));
    EXPECT_EQ(trace_.back(), "START_CARD -> -2146435061 (SCARD_E_SHARING_VIOLATION: another program is using the card)");
    // A refused connection leaves the driver without a card, so an APDU reports the card as
    // removed.
    EXPECT_EQ(driver_.CardApdu("00 A4 04 0C"), velmora_pcsc::kCardRemoved) << "no card without a connection";
    EXPECT_EQ(driver_.StartCard("Reader"), kOk) << "once the other program lets go";
}

TEST_F(StartCardTest, ReleasingLetsGoOfTheCardAndTheContext) {
    StartWithCard();
    driver_.Release();
    // Only the last two calls are compared: the card is disconnected before its context is
    // released.
    EXPECT_THAT(std::vector<std::string>(pcsc_.Calls().end() - 2, pcsc_.Calls().end()),
                ElementsAre("SCardDisconnect", "SCardReleaseContext"));
    EXPECT_EQ(driver_.CardApdu("00 A4 04 0C"), velmora_pcsc::kCardRemoved);
    // A second release finds nothing held, and the call counts stay at one.
    driver_.Release();
    EXPECT_EQ(pcsc_.CallCount("SCardDisconnect"), 1) << "nothing is let go of twice";
    EXPECT_EQ(pcsc_.CallCount("SCardReleaseContext"), 1);
    EXPECT_EQ(driver_.StartCard(""), kOk);
    EXPECT_EQ(pcsc_.CallCount("SCardEstablishContext"), 2) << "a new context after the release";
}

TEST_F(StartCardTest, AnotherStartKeepsTheContextAndConnectsAgain) {
    StartWithCard();
    EXPECT_EQ(driver_.StartCard(""), kOk);
    EXPECT_EQ(pcsc_.CallCount("SCardEstablishContext"), 1);
    // A new start on a started driver keeps the context but disconnects the old connection before
    // connecting again.
    EXPECT_EQ(pcsc_.CallCount("SCardDisconnect"), 1) << "the first connection is let go of first";
    EXPECT_EQ(pcsc_.CallCount("SCardConnect"), 2);
}

TEST_F(StartCardTest, TheFirstReaderHoldingAResponsiveCardIsChosen) {
    pcsc_.AddEmptyReader("Empty Reader 00");
    // A present but mute card does not count as responsive, so this reader is passed over like the
    // empty one.
    pcsc_.readers.push_back({"Mute Card Reader 01", SCARD_STATE_PRESENT | SCARD_STATE_MUTE});
    pcsc_.AddReaderWithCard("Card Reader 02");
    pcsc_.AddReaderWithCard("Card Reader 03");
    EXPECT_EQ(driver_.StartCard(""), kOk);
    EXPECT_EQ(pcsc_.Calls().back(), "SCardConnect Card Reader 02");
}

TEST_F(StartCardTest, TheReaderSettingIsAPartOfTheNameInAnyCase) {
    pcsc_.AddEmptyReader("ACS ACR39U ICC Reader 00 00");
    pcsc_.AddReaderWithCard("Cherry SmartTerminal ST-1144 01 00");
    pcsc_.AddReaderWithCard("Virtual PCD 00 00");
    const struct {
        const char* filter;
        std::int32_t result;
        const char* connectedTo;
    } cases[] = {
        {"", kOk, "Cherry SmartTerminal ST-1144 01 00"},
        {"smartterminal", kOk, "Cherry SmartTerminal ST-1144 01 00"},
        {"VIRTUAL pcd", kOk, "Virtual PCD 00 00"},
        {"00 00", kOk, "Virtual PCD 00 00"},  // the first match that holds a card
        {"acr39u", kNoCard, nullptr},
        {"Omnikey", kReaderNotFound, nullptr},
    };
    for (const auto& choice : cases) {
        const int connectsBefore = pcsc_.CallCount("SCardConnect");
        EXPECT_EQ(driver_.StartCard(choice.filter), choice.result) << choice.filter;
        if (choice.connectedTo != nullptr) {
            EXPECT_EQ(pcsc_.Calls().back(), std::string("SCardConnect ") + choice.connectedTo)
                << choice.filter;
        } else {
            // A failed choice must not connect at all, so the number of connects stays the same.
            EXPECT_EQ(pcsc_.CallCount("SCardConnect"), connectsBefore) << choice.filter;
        }
    }
}

TEST_F(StartCardTest, NoReaderAndNoCardHaveTheirOwnResults) {
    EXPECT_EQ(driver_.StartCard(""), kNoReader);
    EXPECT_EQ(driver_.StartCard("Reader"), kNoReader);
    pcsc_.AddEmptyReader("Reader A");
    pcsc_.readers.push_back({"Reader B", SCARD_STATE_PRESENT | SCARD_STATE_MUTE});
    EXPECT_EQ(driver_.StartCard(""), kNoCard);
    // Giving the empty reader a card shows that each start looks at the readers again rather than
    // keeping the earlier result.
    pcsc_.readers[0].state = SCARD_STATE_PRESENT;
    EXPECT_EQ(driver_.StartCard(""), kOk) << "a card put in later is found";
}

TEST_F(StartCardTest, NoServiceUntilItRuns) {
    pcsc_.StopService();
    EXPECT_EQ(driver_.StartCard(""), kNoService);
    EXPECT_EQ(driver_.StartCard(""), kNoService);
    pcsc_.StartService();
    pcsc_.AddReaderWithCard("Reader A");
    EXPECT_EQ(driver_.StartCard(""), kOk);
    // Three contexts: each start without a service tries to make a context again, and the third
    // one succeeds.
    EXPECT_EQ(pcsc_.CallCount("SCardEstablishContext"), 3);
}

TEST_F(StartCardTest, ARestartedServiceGetsANewContext) {
    // Each stale code gets a new mock and driver, so the counts below start from zero for each
    // case.
    for (LONG staleCode : {SCARD_E_NO_SERVICE, SCARD_E_SERVICE_STOPPED, SCARD_E_INVALID_HANDLE}) {
        SCOPED_TRACE(velmora_pcsc::PcscCodeName(staleCode));
        PcscMock pcsc;
        velmora_pcsc::PcscDriver driver(pcsc, nullptr);
        pcsc.AddReaderWithCard("Reader A");
        ASSERT_EQ(driver.StartCard(""), kOk);
        pcsc.RestartService(staleCode);
        EXPECT_EQ(driver.StartCard(""), kOk);
        EXPECT_EQ(pcsc.CallCount("SCardEstablishContext"), 2);
        // The context from before the restart is released once, before the new one is made.
        EXPECT_EQ(pcsc.CallCount("SCardReleaseContext"), 1);
    }
}

TEST_F(StartCardTest, AServiceThatStoppedForGoodIsNoService) {
    StartWithCard();
    pcsc_.RestartService(SCARD_E_SERVICE_STOPPED);
    pcsc_.StopService();
    EXPECT_EQ(driver_.StartCard(""), kNoService);
    // After the stale context is dropped, only one new context is tried, and its failure is
    // reported as no service.
    EXPECT_EQ(pcsc_.CallCount("SCardEstablishContext"), 2) << "one new context tried, not more";
}

TEST_F(StartCardTest, OtherPcscFailuresAreTheirCodes) {
    pcsc_.AddReaderWithCard("Reader A");
    const struct {
        const char* function;
        LONG code;
        std::int32_t result;
    } cases[] = {
        {"SCardEstablishContext", SCARD_E_NO_MEMORY, PcscResult(SCARD_E_NO_MEMORY)},
        {"SCardListReaders", SCARD_F_COMM_ERROR, PcscResult(SCARD_F_COMM_ERROR)},
        {"SCardGetStatusChange", SCARD_E_UNKNOWN_READER, PcscResult(SCARD_E_UNKNOWN_READER)},
        {"SCardConnect", SCARD_E_SHARING_VIOLATION, -2146435061},
        {"SCardConnect", SCARD_W_UNRESPONSIVE_CARD, PcscResult(SCARD_W_UNRESPONSIVE_CARD)},
        // The card was pulled between looking at the reader and connecting.
        {"SCardConnect", SCARD_E_NO_SMARTCARD, kNoCard},
        {"SCardConnect", SCARD_W_REMOVED_CARD, kNoCard},
    };
    for (const auto& failure : cases) {
        pcsc_.FailNext(failure.function, failure.code);
        EXPECT_EQ(driver_.StartCard(""), failure.result)
            << failure.function << " " << velmora_pcsc::PcscCodeName(failure.code);
    }
    // Each planned failure affects only the one start it was set for, so a plain start afterwards
    // succeeds.
    EXPECT_EQ(driver_.StartCard(""), kOk) << "each failure is over with its START_CARD";
}

TEST_F(StartCardTest, AReaderPluggedInWhileTheNamesAreReadIsFound) {
    pcsc_.AddEmptyReader("Reader A");
    pcsc_.PlugInAfterNextLengthQuery({"Reader B", SCARD_STATE_PRESENT});
    EXPECT_EQ(driver_.StartCard(""), kOk);
    EXPECT_EQ(pcsc_.Calls().back(), "SCardConnect Reader B");
    // Four calls, twice the count of a plain start, show the names were read again after the
    // reader appeared.
    EXPECT_EQ(pcsc_.CallCount("SCardListReaders"), 4);
}

TEST(PcscResult, IsThe32BitCodeAsASignedNumber) {
    EXPECT_EQ(PcscResult(SCARD_E_NO_SERVICE), -2146435043);    // 0x8010001D
    EXPECT_EQ(PcscResult(SCARD_W_REMOVED_CARD), -2146434967);  // 0x80100069
    EXPECT_EQ(PcscResult(SCARD_S_SUCCESS), 0);
    EXPECT_STREQ(velmora_pcsc::PcscCodeName(SCARD_E_NO_SERVICE), "SCARD_E_NO_SERVICE");
    // A code with no name is reported as "unknown" rather than as an empty text.
    EXPECT_STREQ(velmora_pcsc::PcscCodeName(0x12345), "unknown");
}

}  // namespace
}  // namespace velmora_pcsc_test
