// CARD_APDU: command texts, answers and status words, GET RESPONSE and Le corrections, the
// transaction around each command, a reset or removed card, and the trace.
#include <string>

#include "driver_fixture.h"

namespace velmora_pcsc_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using velmora_pcsc::kBadCommand;
using velmora_pcsc::kBadStatus;
using velmora_pcsc::kCardRemoved;
using velmora_pcsc::kCardReset;
using velmora_pcsc::kOk;
using velmora_pcsc::PcscResult;

using CardApduTest = DriverTest;

TEST_F(CardApduTest, EveryCommandFormSendsTheSameBytes) {
    StartWithCard();
    for (const char* text : {"00 B0 01 00 2C", "00B001002C", "00 b0 0100 2C", "00b0 01002c"}) {
        pcsc_.ExpectCommand("00 B0 01 00 2C", "0a 1B 90 00");
        EXPECT_EQ(driver_.CardApdu(text), kOk) << text;
        EXPECT_EQ(Response(), "0A 1B") << text;
    }
}

TEST_F(CardApduTest, SuccessLeavesTheDataWithoutStatusBytes) {
    StartWithCard();
    pcsc_.ExpectCommand("00 CA 01 F1 00", "C0 01 00 C2 02 51 4F 90 00");
    EXPECT_EQ(driver_.CardApdu("00 CA 01 F1 00"), kOk);
    EXPECT_EQ(Response(), "C0 01 00 C2 02 51 4F");
    pcsc_.ExpectCommand("00 A4 04 0C 08 D2 76 00 01 48 51 4F 52", "90 00");
    EXPECT_EQ(driver_.CardApdu("00 A4 04 0C 08 D2 76 00 01 48 51 4F 52"), kOk);
    EXPECT_EQ(Response(), "");
}

TEST_F(CardApduTest, AnyOtherStatusWordIsTheResultAndNoData) {
    StartWithCard();
    const struct {
        const char* answer;
        std::int32_t result;
    } cases[] = {
        {"6A 80", 27264},
        {"01 02 6A 82", 0x6A82},
        {"6D 00", 0x6D00},
        {"62 83", 0x6283},
        {"90 01", 0x9001},
        {"9F 10", 0x9F10},
        // No status word: these would read as success, a removed card, a bad command.
        {"00 00", kBadStatus},
        {"00 04", kBadStatus},
        {"60 07", kBadStatus},
        {"A0 00", kBadStatus},
    };
    for (const auto& answer : cases) {
        pcsc_.ExpectCommand("80 40 00 00 01 AA 00", "77 90 00");
        ASSERT_EQ(driver_.CardApdu("80 40 00 00 01 AA 00"), kOk);
        pcsc_.ExpectCommand("80 40 00 00 01 AA 00", answer.answer);
        EXPECT_EQ(driver_.CardApdu("80 40 00 00 01 AA 00"), answer.result) << answer.answer;
        EXPECT_EQ(Response(), "") << "no earlier answer is left: " << answer.answer;
    }
}

TEST_F(CardApduTest, ATextOfNoWholeHexBytesIsRefusedBeforeTheCardSeesIt) {
    StartWithCard();
    pcsc_.ExpectCommand("00 B0 00 00 02", "01 02 90 00");
    ASSERT_EQ(driver_.CardApdu("00 B0 00 00 02"), kOk);
    for (const char* text :
         {"", "00 A4 04", "00 A4 04 0", "00 A4 04 0C 0G", "00 A4 04 0C\n", "zz zz zz zz"}) {
        EXPECT_EQ(driver_.CardApdu(text), kBadCommand) << "\"" << text << "\"";
        EXPECT_EQ(Response(), "");
    }
    EXPECT_EQ(driver_.CardApdu(nullptr), kBadCommand);
    EXPECT_EQ(driver_.CardApdu(std::string(2 * 65546, '0').c_str()), kBadCommand)
        << "longer than any command";
    EXPECT_EQ(pcsc_.CallCount("SCardTransmit"), 1);
    EXPECT_EQ(pcsc_.CallCount("SCardBeginTransaction"), 1);
}

TEST_F(CardApduTest, WithoutAStartedCardTheCardCountsAsRemoved) {
    EXPECT_EQ(driver_.CardApdu("00 A4 04 0C"), kCardRemoved);
    EXPECT_TRUE(pcsc_.Calls().empty());
    pcsc_.AddEmptyReader("Reader A");
    EXPECT_NE(driver_.StartCard(""), kOk);
    EXPECT_EQ(driver_.CardApdu("00 A4 04 0C"), kCardRemoved);
}

TEST_F(CardApduTest, T0AnswersAreFetchedWithGetResponseInsideOneTransaction) {
    StartWithCard(SCARD_PROTOCOL_T0);
    pcsc_.ExpectCommand("80 40 00 00 02 AA BB 00", "61 05");
    pcsc_.ExpectCommand("00 C0 00 00 05", "01 02 03 04 05 90 00");
    EXPECT_EQ(driver_.CardApdu("80 40 00 00 02 AA BB 00"), kOk);
    EXPECT_EQ(Response(), "01 02 03 04 05");
    EXPECT_EQ(pcsc_.LastSendProtocol(), static_cast<DWORD>(SCARD_PROTOCOL_T0));
    const std::vector<std::string> calls(pcsc_.Calls().end() - 4, pcsc_.Calls().end());
    EXPECT_THAT(calls, ElementsAre("SCardBeginTransaction", "SCardTransmit 80 40 00 00 02 AA BB 00",
                                   "SCardTransmit 00 C0 00 00 05", "SCardEndTransaction"));
}

TEST_F(CardApduTest, GetResponseRepeatsAndJoinsTheParts) {
    StartWithCard(SCARD_PROTOCOL_T0);
    std::string full(256 * 3 - 1, ' ');
    for (std::size_t index = 0; index < 256; ++index) full.replace(index * 3, 2, "5A");
    pcsc_.ExpectCommand("00 B0 00 00 00", "11 61 02");  // data may come before 61 xx
    pcsc_.ExpectCommand("00 C0 00 00 02", "22 33 61 00");
    pcsc_.ExpectCommand("00 C0 00 00 00", full + " 90 00");  // 61 00: 256 bytes wait
    EXPECT_EQ(driver_.CardApdu("00 B0 00 00 00"), kOk);
    EXPECT_EQ(Response(), "11 22 33 " + full);

    pcsc_.ExpectCommand("00 B0 00 00 00", "61 02");
    pcsc_.ExpectCommand("00 C0 00 00 02", "6A 82");
    EXPECT_EQ(driver_.CardApdu("00 B0 00 00 00"), 0x6A82);
    EXPECT_EQ(Response(), "");
}

TEST_F(CardApduTest, T1AnswersOf61xxAreFetchedAsWell) {
    StartWithCard(SCARD_PROTOCOL_T1);
    pcsc_.ExpectCommand("00 CA 01 F2 00", "61 02");
    pcsc_.ExpectCommand("00 C0 00 00 02", "CD 01 90 00");
    EXPECT_EQ(driver_.CardApdu("00 CA 01 F2 00"), kOk);
    EXPECT_EQ(Response(), "CD 01");
    EXPECT_EQ(pcsc_.LastSendProtocol(), static_cast<DWORD>(SCARD_PROTOCOL_T1));
}

TEST_F(CardApduTest, A6CxxAnswerRepeatsTheCommandWithThatLe) {
    StartWithCard(SCARD_PROTOCOL_T0);
    const struct {
        const char* command;
        const char* repeated;
    } cases[] = {
        {"00 B0 00 00 00", "00 B0 00 00 10"},              // Le replaced
        {"00 CA 01 F1", "00 CA 01 F1 10"},                 // Le added
        {"80 42 01 00 01 AA", "80 42 01 00 01 AA 10"},     // Le added after the data
        {"80 42 01 00 01 AA 00", "80 42 01 00 01 AA 10"},  // Le after the data replaced
    };
    for (const auto& correction : cases) {
        pcsc_.ExpectCommand(correction.command, "6C 10");
        pcsc_.ExpectCommand(correction.repeated, "01 02 90 00");
        EXPECT_EQ(driver_.CardApdu(correction.command), kOk) << correction.command;
        EXPECT_EQ(Response(), "01 02") << correction.command;
    }
}

TEST_F(CardApduTest, A6CxxAnswerIsFollowedOnceAndOnlyForCommandsOfKnownShape) {
    StartWithCard(SCARD_PROTOCOL_T0);
    pcsc_.ExpectCommand("00 B0 00 00 00", "6C 10");
    pcsc_.ExpectCommand("00 B0 00 00 10", "6C 08");
    EXPECT_EQ(driver_.CardApdu("00 B0 00 00 00"), 0x6C08);

    // Lc says three data bytes, two follow: no place for an Le.
    pcsc_.ExpectCommand("80 42 01 00 03 AA BB", "6C 10");
    EXPECT_EQ(driver_.CardApdu("80 42 01 00 03 AA BB"), 0x6C10);

    pcsc_.ExpectCommand("00 B0 00 00 00", "6C 10");
    pcsc_.ExpectCommand("00 B0 00 00 10", "61 03");
    pcsc_.ExpectCommand("00 C0 00 00 03", "6C 02");
    pcsc_.ExpectCommand("00 C0 00 00 02", "AA BB 90 00");
    EXPECT_EQ(driver_.CardApdu("00 B0 00 00 00"), kOk);
    EXPECT_EQ(Response(), "AA BB");
}

TEST_F(CardApduTest, ACardThatNeverStopsAnswering61xxGivesItsStatusWord) {
    StartWithCard(SCARD_PROTOCOL_T0);
    pcsc_.ExpectCommand("00 B0 00 00 00", "01 61 01");
    for (int transmission = 1; transmission < 256; ++transmission) {
        pcsc_.ExpectCommand("00 C0 00 00 01", "01 61 01");
    }
    EXPECT_EQ(driver_.CardApdu("00 B0 00 00 00"), 0x6101);
    EXPECT_EQ(Response(), "");
}

TEST_F(CardApduTest, AResetOrRemovedCardNeedsStartCardAgain) {
    const struct {
        LONG failure;
        std::int32_t result;
    } cases[] = {
        {SCARD_W_RESET_CARD, kCardReset},          {SCARD_W_UNPOWERED_CARD, kCardReset},
        {SCARD_W_REMOVED_CARD, kCardRemoved},      {SCARD_E_NO_SMARTCARD, kCardRemoved},
        {SCARD_W_UNRESPONSIVE_CARD, kCardRemoved}, {SCARD_E_READER_UNAVAILABLE, kCardRemoved},
    };
    StartWithCard();
    for (const auto& failure : cases) {
        SCOPED_TRACE(velmora_pcsc::PcscCodeName(failure.failure));
        pcsc_.ExpectCommand("00 B0 00 00 02", "01 02 90 00");
        ASSERT_EQ(driver_.CardApdu("00 B0 00 00 02"), kOk);
        pcsc_.ExpectCommandFailure("00 B0 00 00 02", failure.failure);
        EXPECT_EQ(driver_.CardApdu("00 B0 00 00 02"), failure.result);
        EXPECT_EQ(Response(), "");
        const int transmitted = pcsc_.CallCount("SCardTransmit");
        EXPECT_EQ(driver_.CardApdu("00 B0 00 00 02"), kCardRemoved) << "no card until START_CARD";
        EXPECT_EQ(pcsc_.CallCount("SCardTransmit"), transmitted);
        const int disconnects = pcsc_.CallCount("SCardDisconnect");
        ASSERT_EQ(driver_.StartCard(""), kOk);
        EXPECT_EQ(pcsc_.CallCount("SCardDisconnect"), disconnects + 1);
    }
    pcsc_.FailNext("SCardBeginTransaction", SCARD_W_RESET_CARD);
    EXPECT_EQ(driver_.CardApdu("00 B0 00 00 02"), kCardReset)
        << "a reset seen as the transaction begins";
}

TEST_F(CardApduTest, AnAnswerWithoutStatusWordIsARemovedCardNeverSuccess) {
    StartWithCard();
    for (const char* answer : {"", "90"}) {
        pcsc_.ExpectCommand("80 40 00 00 01 AA 00", answer);
        EXPECT_EQ(driver_.CardApdu("80 40 00 00 01 AA 00"), kCardRemoved) << "\"" << answer << "\"";
        EXPECT_EQ(Response(), "");
        EXPECT_EQ(driver_.CardApdu("80 40 00 00 01 AA 00"), kCardRemoved);
        ASSERT_EQ(driver_.StartCard(""), kOk);
    }
}

TEST_F(CardApduTest, OtherPcscFailuresAreTheirCodesAndTheCardStaysConnected) {
    StartWithCard();
    pcsc_.ExpectCommandFailure("00 B0 00 00 02", SCARD_E_COMM_DATA_LOST);
    EXPECT_EQ(driver_.CardApdu("00 B0 00 00 02"), PcscResult(SCARD_E_COMM_DATA_LOST));
    EXPECT_LT(PcscResult(SCARD_E_COMM_DATA_LOST), 0);
    pcsc_.FailNext("SCardBeginTransaction", SCARD_E_SHARING_VIOLATION);
    EXPECT_EQ(driver_.CardApdu("00 B0 00 00 02"), -2146435061);
    pcsc_.ExpectCommand("00 B0 00 00 02", "01 02 90 00");
    EXPECT_EQ(driver_.CardApdu("00 B0 00 00 02"), kOk);
    EXPECT_EQ(pcsc_.CallCount("SCardConnect"), 1);
}

TEST_F(CardApduTest, AnAnswerThatArrivedCountsEvenIfEndingTheTransactionFails) {
    StartWithCard();
    pcsc_.ExpectCommand("00 B0 00 00 02", "01 02 90 00");
    pcsc_.FailNext("SCardEndTransaction", SCARD_W_REMOVED_CARD);
    EXPECT_EQ(driver_.CardApdu("00 B0 00 00 02"), kOk);
    EXPECT_EQ(Response(), "01 02");
}

TEST_F(CardApduTest, AServiceLostDuringACommandIsARemovedCardAndANewContextFollows) {
    for (LONG staleCode : {SCARD_E_NO_SERVICE, SCARD_E_SERVICE_STOPPED, SCARD_E_INVALID_HANDLE}) {
        SCOPED_TRACE(velmora_pcsc::PcscCodeName(staleCode));
        PcscMock pcsc;
        velmora_pcsc::PcscDriver driver(pcsc, nullptr);
        pcsc.AddReaderWithCard("Reader A");
        ASSERT_EQ(driver.StartCard(""), kOk);
        pcsc.RestartService(staleCode);
        EXPECT_EQ(driver.CardApdu("00 B0 00 00 02"), kCardRemoved);
        EXPECT_EQ(pcsc.CallCount("SCardReleaseContext"), 1);
        EXPECT_EQ(driver.CardApdu("00 B0 00 00 02"), kCardRemoved);
        ASSERT_EQ(driver.StartCard(""), kOk);
        EXPECT_EQ(pcsc.CallCount("SCardEstablishContext"), 2);
        pcsc.ExpectCommand("00 B0 00 00 02", "01 02 90 00");
        EXPECT_EQ(driver.CardApdu("00 B0 00 00 02"), kOk);
    }
}

TEST_F(CardApduTest, TheTraceIsSilentUntilDebugModeIsOn) {
    StartWithCard();
    pcsc_.ExpectCommand("00 B0 00 00 02", "01 02 90 00");
    driver_.CardApdu("00 B0 00 00 02");
    EXPECT_TRUE(trace_.empty());
}

TEST_F(CardApduTest, TheTraceShowsCommandsAnswersStatusWordsAndEveryPcscCall) {
    driver_.SetDebug(true);
    StartWithCard(SCARD_PROTOCOL_T0);
    pcsc_.ExpectCommand("00 CA 01 F1 00", "61 02");
    pcsc_.ExpectCommand("00 C0 00 00 02", "C0 01 90 00");
    driver_.CardApdu("00 ca 01 f1 00");
    pcsc_.ExpectCommand("00 B0 00 00 02", "6A 82");
    driver_.CardApdu("00 B0 00 00 02");
    pcsc_.ExpectCommandFailure("00 B0 00 00 02", SCARD_W_REMOVED_CARD);
    driver_.CardApdu("00 B0 00 00 02");
    std::string all;
    for (const std::string& line : trace_) all += line + "\n";
    for (const char* expected : {
             "SCardEstablishContext -> SCARD_S_SUCCESS (0x00000000)\n",
             "readers: \"Reader A\"\n",
             "SCardConnect(\"Reader A\") -> SCARD_S_SUCCESS (0x00000000)\n",
             "protocol T=0\n",
             "START_CARD -> 0\n",
             "CARD_APDU \"00 ca 01 f1 00\"\n",
             "SCardBeginTransaction -> SCARD_S_SUCCESS",
             "> 00 CA 01 F1 00\nSCardTransmit -> SCARD_S_SUCCESS (0x00000000)\n< 61 02\n",
             "> 00 C0 00 00 02\nSCardTransmit -> SCARD_S_SUCCESS (0x00000000)\n< C0 01 90 00\n",
             "SW 90 00\n",
             "CARD_APDU -> 0: C0 01\n",
             "SW 6A 82\nCARD_APDU -> 27266\n",
             "SCardTransmit -> SCARD_W_REMOVED_CARD (0x80100069)\n",
             "CARD_APDU -> 4 (the card was removed)\n",
         }) {
        EXPECT_THAT(all, HasSubstr(expected));
    }
}

TEST_F(CardApduTest, TheTraceShowsTheActivationCommandWithItsCodeStarred) {
    driver_.SetDebug(true);
    StartWithCard(SCARD_PROTOCOL_T0);
    const std::string spaced = "80 42 04 00 12 CD 04 20 24 06 01 CE 02 08 15 C3 06 41 42 43 31 32 33 00";
    pcsc_.ExpectCommand(spaced, "61 03");
    pcsc_.ExpectCommand("00 C0 00 00 03", "C0 01 04 90 00");
    ASSERT_EQ(driver_.CardApdu("8042040012CD0420240601CE020815C30641424331323300"), kOk);
    EXPECT_EQ(Response(), "C0 01 04");
    EXPECT_THAT(trace_, ::testing::Contains("CARD_APDU \"8042040012CD0420240601CE020815C306************00\""));
    EXPECT_THAT(trace_, ::testing::Contains("> 80 42 04 00 12 CD 04 20 24 06 01 CE 02 08 15 C3 06 ** ** ** ** ** ** 00"));
    for (const std::string& line : trace_) {
        EXPECT_THAT(line, Not(HasSubstr("41 42 43 31 32 33")));
        EXPECT_THAT(line, Not(HasSubstr("414243313233")));
    }
}

}  // namespace
}  // namespace velmora_pcsc_test
