// The virtual card's side of vpcd's protocol without a vpcd: frames cut from a socket pair,
// the ATR, vpcd's control messages, the T=0 answering style and the planned faults.
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "qorsim/emulator_fixture.h"
#include "virtual_card.h"
#include "vpcd_frames.h"

namespace qorsim_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Next = qorsim::VirtualCard::Outcome::Next;

// ---- frames ----

TEST(VpcdFrameTest, APayloadIsPrecededByItsLengthBigEndian) {
    EXPECT_THAT(*qorsim::EncodeFrame(Bytes{0x04}), ElementsAre(0x00, 0x01, 0x04));
    EXPECT_THAT(*qorsim::EncodeFrame(Bytes{}), ElementsAre(0x00, 0x00));
    const Bytes longest(0xFFFF, 0xA5);
    const auto frame = qorsim::EncodeFrame(longest);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), 0x10001u);
    EXPECT_THAT(Bytes(frame->begin(), frame->begin() + 2), ElementsAre(0xFF, 0xFF));
    EXPECT_FALSE(qorsim::EncodeFrame(Bytes(0x10000, 0))) << "the length field has two bytes";
}

// Frames written to one end of a socket pair in chunks of every size arrive whole at the other.
TEST(VpcdFrameTest, FramesAreCutFromAStreamInAnyChunks) {
    const std::vector<Bytes> payloads = {Bytes{0x01}, HexBytes("00 A4 04 0C 08 D2 76 00 01 48 51 4F 52"), Bytes{},
                                         Bytes(300, 0x5A), Bytes{0x00}};
    Bytes stream;
    for (const Bytes& payload : payloads) {
        const auto frame = qorsim::EncodeFrame(payload);
        stream.insert(stream.end(), frame->begin(), frame->end());
    }
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, stream.size()}) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        qorsim::FrameReader reader;
        std::vector<Bytes> received;
        for (std::size_t sent = 0; sent < stream.size(); sent += chunk) {
            const std::size_t count = std::min(chunk, stream.size() - sent);
            ASSERT_EQ(write(ends[0], stream.data() + sent, count), static_cast<ssize_t>(count));
            std::uint8_t buffer[512];
            const ssize_t got = read(ends[1], buffer, sizeof buffer);
            ASSERT_GT(got, 0);
            reader.Append(qorsim::ByteView(buffer, static_cast<std::size_t>(got)));
            while (auto payload = reader.Next()) received.push_back(*payload);
        }
        close(ends[0]);
        close(ends[1]);
        EXPECT_THAT(received, ElementsAreArray(payloads)) << "chunks of " << chunk;
        EXPECT_FALSE(reader.HasPartialFrame());
    }
}

TEST(VpcdFrameTest, AnIncompleteFrameWaitsForTheRest) {
    qorsim::FrameReader reader;
    reader.Append(Bytes{0x00});
    EXPECT_FALSE(reader.Next());
    reader.Append(Bytes{0x03, 0xAA, 0xBB});
    EXPECT_FALSE(reader.Next());
    EXPECT_TRUE(reader.HasPartialFrame());
    reader.Append(Bytes{0xCC, 0x00});
    EXPECT_THAT(*reader.Next(), ElementsAre(0xAA, 0xBB, 0xCC));
    EXPECT_FALSE(reader.Next());
    EXPECT_TRUE(reader.HasPartialFrame());
}

// ---- the ATR, read as ISO 7816-3 lays it out ----

struct ParsedAtr {
    std::vector<int> protocols;  // from the TD bytes, in order
    std::size_t historicalCount = 0;
    Bytes historical;
    bool hasCheckByte = false;
    std::size_t length = 0;  // of the whole ATR as its bytes describe it
};

ParsedAtr ParseAtr(const Bytes& atr) {
    ParsedAtr parsed;
    if (atr.size() < 2) return parsed;
    std::size_t pos = 1;
    std::uint8_t indicator = atr[pos++];  // T0, then each TDi
    parsed.historicalCount = indicator & 0x0F;
    for (;;) {
        const int interfaceBytes = __builtin_popcount(indicator & 0xF0);
        const bool moreFollow = (indicator & 0x80) != 0;
        pos += static_cast<std::size_t>(interfaceBytes) - (moreFollow ? 1 : 0);
        if (!moreFollow || pos >= atr.size()) break;
        indicator = atr[pos++];
        parsed.protocols.push_back(indicator & 0x0F);
    }
    parsed.historical.assign(atr.begin() + static_cast<std::ptrdiff_t>(std::min(pos, atr.size())),
                             atr.begin() + static_cast<std::ptrdiff_t>(std::min(pos + parsed.historicalCount, atr.size())));
    pos += parsed.historicalCount;
    // TCK is present when any protocol other than T=0 is offered.
    parsed.hasCheckByte = std::any_of(parsed.protocols.begin(), parsed.protocols.end(), [](int t) { return t != 0; });
    parsed.length = pos + (parsed.hasCheckByte ? 1 : 0);
    return parsed;
}

TEST(VirtualCardAtrTest, IsAValidAtrOfferingT0AndT1WithACorrectCheckByte) {
    const Bytes& atr = qorsim::VirtualCardAtr();
    ASSERT_GE(atr.size(), 2u);
    EXPECT_EQ(atr[0], 0x3B) << "direct convention";
    const ParsedAtr parsed = ParseAtr(atr);
    EXPECT_THAT(parsed.protocols, ElementsAre(0, 1));
    ASSERT_TRUE(parsed.hasCheckByte);
    EXPECT_EQ(parsed.length, atr.size()) << "no byte missing or left over";
    EXPECT_LE(atr.size(), 33u) << "ISO 7816-3 allows at most 33 bytes";
    std::uint8_t check = 0;
    for (std::size_t i = 1; i < atr.size(); ++i) check ^= atr[i];
    EXPECT_EQ(check, 0) << "T0 to TCK must XOR to zero";
    EXPECT_EQ(ByteText(parsed.historical).find("QORSIM"), 2u);
}

// ---- the card behind vpcd's messages ----

const Bytes kPowerOff{0x00};
const Bytes kPowerOn{0x01};
const Bytes kReset{0x02};
const Bytes kGetAtr{0x04};

class VirtualCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = UseFreshModule(environment_);
    }

    // A new card on the test's folder (the one before lets go of it first).
    void Make(bool t0Style) {
        card_.reset();
        card_ = std::make_unique<qorsim::VirtualCard>(t0Style);
        std::string problem;
        ASSERT_TRUE(card_->Prepare(problem)) << problem;
        ASSERT_FALSE(card_->Powered()) << "vpcd powers the card";
    }

    qorsim::VirtualCard::Outcome Send(const Bytes& message) { return card_->OnMessage(message); }
    qorsim::VirtualCard::Outcome Send(const std::string& hex) { return Send(HexBytes(hex)); }

    // The answer's bytes, status word included; the card must stay in the reader.
    Bytes Answer(const std::string& hex) {
        const auto outcome = Send(hex);
        EXPECT_EQ(outcome.next, Next::kStay) << hex;
        EXPECT_TRUE(outcome.reply) << hex;
        return outcome.reply.value_or(Bytes{});
    }

    // The status word alone.
    std::string Status(const std::string& hex) {
        const Bytes answer = Answer(hex);
        if (answer.size() < 2) return "<short answer>";
        return CompactHex(Bytes(answer.end() - 2, answer.end()));
    }

    // The data of an answer that must end with 90 00.
    Bytes Data(const std::string& hex) {
        Bytes answer = Answer(hex);
        EXPECT_GE(answer.size(), 2u);
        if (answer.size() < 2) return {};
        EXPECT_EQ(CompactHex(Bytes(answer.end() - 2, answer.end())), "9000") << hex;
        answer.resize(answer.size() - 2);
        return answer;
    }

    void PowerAndSelect() {
        EXPECT_FALSE(Send(kPowerOn).reply);
        ASSERT_EQ(Status(kSelectApplication), "9000");
    }

    // In either style: a T=0 card's 6C xx is followed by the command with Le xx.
    std::uint32_t SalesCounter() {
        std::string command = "00 CA 01 F1 00";
        const std::string status = Status(command);
        if (status.substr(0, 2) == "6C") command = "00 CA 01 F1 " + status.substr(2);
        const std::vector<Element> fields = SplitElements(Data(command));
        return fields.size() > 3 ? BigEndianValue(fields[3].value) : 0xFFFFFFFF;
    }

    ScopedEnvironment environment_;
    std::string home_;
    std::unique_ptr<qorsim::VirtualCard> card_;
};

const std::string kSale = TransactionCommand(HexBytes(kHead + kGroup1));

TEST_F(VirtualCardTest, ControlMessagesPowerResetAndAnswerTheAtr) {
    Make(false);
    const auto atr = Send(kGetAtr);
    EXPECT_EQ(atr.next, Next::kStay);
    EXPECT_EQ(atr.reply, qorsim::VirtualCardAtr());
    EXPECT_FALSE(card_->Powered()) << "asking for the ATR powers nothing";

    PowerAndSelect();
    EXPECT_TRUE(card_->Powered());
    const auto reset = Send(kReset);
    EXPECT_FALSE(reset.reply);
    EXPECT_EQ(Status("00 CA 01 F1 00"), "6985") << "a reset forgets the selection";
    ASSERT_EQ(Status(kSelectApplication), "9000");

    EXPECT_FALSE(Send(kPowerOff).reply);
    EXPECT_FALSE(card_->Powered());
    EXPECT_FALSE(Send(kReset).reply);
    EXPECT_TRUE(card_->Powered()) << "resetting an unpowered card powers it";
    EXPECT_EQ(Status("00 CA 01 F1 00"), "6985");

    const auto unknown = Send(Bytes{0x03});
    EXPECT_FALSE(unknown.reply);
    EXPECT_EQ(unknown.next, Next::kStay);
    EXPECT_TRUE(card_->Powered()) << "an unknown control message changes nothing";
}

TEST_F(VirtualCardTest, AnUnpoweredCardDoesNotAnswerAndLeavesTheReader) {
    Make(false);
    for (const Bytes& before : {Bytes{}, kPowerOff}) {
        if (!before.empty()) {
            PowerAndSelect();
            Send(before);
        }
        const auto outcome = Send(kSelectApplication);
        EXPECT_FALSE(outcome.reply);
        EXPECT_EQ(outcome.next, Next::kRemoved);
    }
}

TEST_F(VirtualCardTest, PowerOnReadsTheModuleAgainAndTheCounterSurvives) {
    Make(false);
    PowerAndSelect();
    const std::vector<Element> sale = SplitElements(Data(kSale));
    ASSERT_EQ(sale.size(), 4u);
    EXPECT_EQ(BigEndianValue(sale[1].value), 1u);
    card_->Remove();
    PowerAndSelect();
    EXPECT_EQ(SalesCounter(), 1u);
    EXPECT_FALSE(Send(kPowerOff).reply);
    PowerAndSelect();
    EXPECT_EQ(SplitElements(Data(kSale)).at(1).value, Bytes({0x00, 0x00, 0x00, 0x02}));
}

TEST_F(VirtualCardTest, AFolderInUseByAnotherProcessStopsTheStart) {
    ChildProcess holder;
    ASSERT_TRUE(holder.Start("driver", home_));
    ASSERT_EQ(holder.Ask("load"), "ok");
    ASSERT_EQ(holder.Ask("start"), "0");
    qorsim::VirtualCard card(false);
    std::string problem;
    EXPECT_FALSE(card.Prepare(problem));
    EXPECT_THAT(problem, ::testing::HasSubstr("in use by another process"));
    EXPECT_EQ(holder.Finish(), 0);
    EXPECT_TRUE(card.Prepare(problem)) << problem;
}

TEST_F(VirtualCardTest, MalformedSettingsFailThePowerOn) {
    Make(false);
    environment_.Set("QORSIM_REMOVE_AT", "x");
    auto outcome = Send(kPowerOn);
    EXPECT_EQ(outcome.next, Next::kFailed);
    EXPECT_THAT(outcome.failure, ::testing::HasSubstr("QORSIM_REMOVE_AT"));
    environment_.Unset("QORSIM_REMOVE_AT");
    environment_.Set("QORSIM_GENERATION", "3");
    outcome = Send(kPowerOn);
    EXPECT_EQ(outcome.next, Next::kFailed);
    EXPECT_THAT(outcome.failure, ::testing::HasSubstr("QORSIM_GENERATION"));
}

// ---- answering styles ----

TEST_F(VirtualCardTest, InTheDefaultStyleAnAnswerComesWholeWithItsCommand) {
    Make(false);
    PowerAndSelect();
    EXPECT_EQ(SplitElements(Data(kSale)).size(), 4u);
    EXPECT_EQ(Status("00 C0 00 00 00"), "6D00") << "no GET RESPONSE without the T=0 style";
    EXPECT_EQ(Status("00 CA 01 F1 10"), "6700") << "an Le too short is the module's own refusal";
}

TEST_F(VirtualCardTest, InTheT0StyleACommandWithDataLeavesItsAnswerForGetResponse) {
    Make(true);
    PowerAndSelect();
    const Bytes record = HexBytes(kHead + kGroup1);
    const std::string waiting = Status(TransactionCommand(record));
    ASSERT_EQ(waiting.substr(0, 2), "61");
    const std::size_t length = std::stoul(waiting.substr(2), nullptr, 16);
    EXPECT_EQ(SalesCounter(), 1u) << "signed when the command came";
    EXPECT_EQ(Status("00 C0 00 00 00"), "6985") << "the commands in between discarded the answer";

    ASSERT_EQ(Status(TransactionCommand(record)).substr(0, 2), "61");
    EXPECT_EQ(Status("00 C0 00 00 " + CompactHex({static_cast<std::uint8_t>(length + 1)})),
              "6C" + CompactHex({static_cast<std::uint8_t>(length)}))
        << "asking for more than waits";
    const Bytes first = Answer("00 C0 00 00 20");
    ASSERT_EQ(first.size(), 0x22u);
    EXPECT_EQ(CompactHex(Bytes(first.end() - 2, first.end())),
              "61" + CompactHex({static_cast<std::uint8_t>(length - 0x20)}));
    Bytes rest = Data("00 C0 00 00 " + CompactHex({static_cast<std::uint8_t>(length - 0x20)}));
    Bytes whole(first.begin(), first.end() - 2);
    whole.insert(whole.end(), rest.begin(), rest.end());
    const std::vector<Element> sale = SplitElements(whole);
    ASSERT_EQ(sale.size(), 4u);
    EXPECT_EQ(BigEndianValue(sale[1].value), 2u);
    EXPECT_EQ(Status("00 C0 00 00 01"), "6985") << "nothing waits any more";
    EXPECT_EQ(Status("00 C0 01 00 01"), "6A86");
}

struct ExpectedLengthCase {
    const char* name;
    bool selectCertificate;
    std::string command;   // INFO stands for the length of the module information
    std::string expected;  // status word; TAIL stands for the length of the certificate's last block
};

class T0ExpectedLengthTest : public VirtualCardTest, public ::testing::WithParamInterface<ExpectedLengthCase> {
protected:
    static std::string Substitute(std::string text, const std::string& token, std::size_t length) {
        const std::size_t at = text.find(token);
        if (at != std::string::npos) text.replace(at, token.size(), CompactHex({static_cast<std::uint8_t>(length)}));
        return text;
    }
};

// A command that expects data must name its length exactly, as on a T=0 card: otherwise 6C
// and the length to ask for.
TEST_P(T0ExpectedLengthTest, TheAnswerLengthMustBeAskedForExactly) {
    const ExpectedLengthCase& c = GetParam();
    // The lengths as the module answers them in the default style.
    Make(false);
    PowerAndSelect();
    const std::size_t information = Data("00 CA 01 F1 00").size();
    ASSERT_EQ(Status(kSelectCertificate), "9000");
    const std::size_t tail = Data("00 B0 01 00 00").size();
    ASSERT_LT(tail, 256u) << "the certificate is expected to end in its second block";

    Make(true);
    PowerAndSelect();
    if (c.selectCertificate) {
        ASSERT_EQ(Status(kSelectCertificate), "9000");
    }
    const std::string command = Substitute(c.command, "INFO", information);
    const std::string expected = Substitute(Substitute(c.expected, "INFO", information), "TAIL", tail);
    const Bytes answer = Answer(command);
    ASSERT_GE(answer.size(), 2u);
    EXPECT_EQ(CompactHex(Bytes(answer.end() - 2, answer.end())), expected);
    if (expected == "9000") {
        const std::uint8_t le = HexBytes(command).back();
        EXPECT_EQ(answer.size() - 2, le == 0 ? 256u : le);
    } else {
        EXPECT_EQ(answer.size(), 2u) << "no data with a refusal";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, T0ExpectedLengthTest,
    ::testing::Values(ExpectedLengthCase{"InformationWithLe00", false, "00 CA 01 F1 00", "6CINFO"},
                      ExpectedLengthCase{"InformationWithLeTooShort", false, "00 CA 01 F1 10", "6CINFO"},
                      ExpectedLengthCase{"InformationWithTheRightLe", false, "00 CA 01 F1 INFO", "9000"},
                      ExpectedLengthCase{"CertificateFirstBlock", true, "00 B0 00 00 00", "9000"},
                      ExpectedLengthCase{"CertificatePart", true, "00 B0 00 10 20", "9000"},
                      ExpectedLengthCase{"CertificateLastBlock", true, "00 B0 01 00 00", "6CTAIL"},
                      ExpectedLengthCase{"UnknownObjectKeepsItsRefusal", false, "00 CA 01 F3 00", "6A88"},
                      ExpectedLengthCase{"BeyondTheEndKeepsItsRefusal", true, "00 B0 08 00 00", "6B00"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- planned faults ----

TEST_F(VirtualCardTest, APlannedResetForgetsTheSelectionAndKeepsThePower) {
    environment_.Set("QORSIM_RESET_AT", "2");
    Make(false);
    PowerAndSelect();  // command 1
    const auto outcome = Send("00 CA 01 F1 00");
    EXPECT_EQ(outcome.next, Next::kReset);
    EXPECT_FALSE(outcome.reply) << "not answered";
    EXPECT_TRUE(card_->Powered());
    EXPECT_EQ(Status("00 CA 01 F1 00"), "6985");
    EXPECT_EQ(card_->CommandsReceived(), 3u);
}

TEST_F(VirtualCardTest, APlannedRemovalTakesTheCardOutWithoutExecuting) {
    environment_.Set("QORSIM_REMOVE_AT", "2");
    Make(false);
    PowerAndSelect();
    const auto outcome = Send(kSale);
    EXPECT_EQ(outcome.next, Next::kRemoved);
    EXPECT_FALSE(outcome.reply);
    card_->Remove();  // as the program does when the connection closes
    PowerAndSelect();
    EXPECT_EQ(SalesCounter(), 0u);
}

TEST_F(VirtualCardTest, ALostAnswerIsExecutedFirst) {
    environment_.Set("QORSIM_LOSE_AT", "2");
    Make(false);
    PowerAndSelect();
    const auto outcome = Send(kSale);
    EXPECT_EQ(outcome.next, Next::kRemoved);
    EXPECT_FALSE(outcome.reply);
    card_->Remove();
    PowerAndSelect();
    EXPECT_EQ(SalesCounter(), 1u) << "the module counted the sale whose answer was lost";
}

TEST_F(VirtualCardTest, ARefusalAnswersItsStatusWordAndCommandsCountAcrossRemovals) {
    environment_.Set("QORSIM_REFUSE_AT", "3:6A80,5:6F00");
    Make(true);
    PowerAndSelect();                                     // 1
    ASSERT_EQ(Status(TransactionCommand(HexBytes(kHead + kGroup1))).substr(0, 2), "61");  // 2
    EXPECT_EQ(Status("00 C0 00 00 10"), "6A80") << "GET RESPONSE is a command too";       // 3
    card_->Remove();
    PowerAndSelect();                                     // 4
    EXPECT_EQ(Status("00 CA 01 F1 00"), "6F00");          // 5
    EXPECT_EQ(Status("00 CA 01 F1 00").substr(0, 2), "6C");  // 6
}

}  // namespace
}  // namespace qorsim_test
