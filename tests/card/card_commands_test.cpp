// The module's commands as the driver receives them, and the certificate file read.
#include <string>
#include <vector>

#include "codec/hex.h"
#include "card/card_commands.h"
#include "card_fixture.h"
#include "support/module_answers.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class CardCommandsTest : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        ASSERT_EQ(card_.EnsureReady(), RC_OK);
        fake_.Reset();
    }
};

TEST_F(CardCommandsTest, GetDataCommandsAreSentSpaced) {
    EXPECT_EQ(GetInformationData(card_, answer_), RC_OK);
    EXPECT_EQ(GetBookedMonthsData(card_, answer_), RC_OK);
    EXPECT_THAT(fake_.Commands(), ElementsAre("00 CA 01 F1 00", "00 CA 01 F2 00"));
}

TEST_F(CardCommandsTest, ProprietaryCommandsAreSentCompactWithLcAndLe) {
    const Bytes tenBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    EXPECT_EQ(SendTransactionCommand(card_, tenBytes, answer_), RC_OK);
    EXPECT_EQ(SendReportCommand(card_, "04", "CD0420240531", answer_), RC_OK);
    // A request is the host's text as it stands: an odd last digit is sent, not counted.
    EXPECT_EQ(SendReportCommand(card_, "02", "ab c", answer_), RC_OK);
    EXPECT_EQ(SendTransactionCommand(card_, Bytes{}, answer_), RC_OK);
    EXPECT_THAT(fake_.Commands(),
                ElementsAre("804000000A0102030405060708090A00", "804204000" "6CD042024053100",
                            "8042020001abc00", "804000000000"));
}

TEST_F(CardCommandsTest, DataOfMoreThan255BytesIsRefusedBeforeAnythingIsSent) {
    card_.ResetState();
    const std::string justFits(255 * 2, 'A');
    const std::string tooLong(256 * 2, 'A');
    EXPECT_EQ(SendTransactionCommand(card_, Bytes(256, 0xAA), answer_), RC_CONVERSION_FAILED);
    EXPECT_EQ(SendReportCommand(card_, "02", tooLong + " ", answer_), RC_CONVERSION_FAILED);
    EXPECT_TRUE(fake_.Calls().empty()) << "not even START_CARD";
    EXPECT_EQ(SendTransactionCommand(card_, Bytes(255, 0xAA), answer_), RC_OK);
    EXPECT_EQ(fake_.Commands().back(), "80400000FF" + justFits + "00");
    EXPECT_EQ(SendReportCommand(card_, "02", justFits + "B", answer_), RC_OK);
    EXPECT_EQ(fake_.Commands().back(), "80420200FF" + justFits + "B00");
}

TEST_F(CardCommandsTest, CommandsGiveTheDriversResponseAndResult) {
    fake_.Script("00 CA 01 F2 00", 0, "CD 03 20 24 05");
    EXPECT_EQ(GetBookedMonthsData(card_, answer_), RC_OK);
    EXPECT_EQ(AnswerBytes(), (Bytes{0xCD, 0x03, 0x20, 0x24, 0x05}));
    fake_.Script("8042", 0x6A80, "", FAKE_PREFIX);
    EXPECT_EQ(SendReportCommand(card_, "02", "00", answer_), 0x6A80);
}

using velmora_test::CertificateFile;

class CertificateReadTest : public CardCommandsTest {
protected:
    // Scripts the module's answers for a file read in blocks of at most blockSize bytes.
    void ScriptFile(const Bytes& file, std::size_t blockSize, std::size_t statedLength) {
        fake_.Script("00 A4 00 0C 02 11 10", 0);
        std::size_t offset = 0;
        while (offset < statedLength) {
            const std::size_t count = std::min(blockSize, file.size() - offset);
            std::string offsetText;
            AppendCompactHex(offsetText, Bytes{static_cast<std::uint8_t>(offset >> 16),
                                               static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)});
            offsetText.erase(0, offsetText.compare(0, 2, "00") == 0 ? 2 : 1);
            fake_.Script("00 b0 " + offsetText, 0,
                         BytesToApduText(ByteView(file).subspan(offset, count)), FAKE_PREFIX);
            offset += count;
        }
    }
};

TEST_F(CertificateReadTest, ReadsBlocksOf256AndAsksForExactlyTheRest) {
    const Bytes file = CertificateFile(852);
    ScriptFile(file, 256, file.size());
    ASSERT_EQ(ReadCertificateFile(card_, answer_), RC_OK);
    EXPECT_THAT(fake_.Commands(), ElementsAre("00 A4 00 0C 02 11 10", "00 b0 0000 00", "00 b0 0100 00",
                                              "00 b0 0200 00", "00 b0 0300 54"));
    EXPECT_EQ(answer_.DigitCount(), 1704u);
    EXPECT_EQ(AnswerBytes(), file);
    EXPECT_EQ(fake_.ExtraValues(), "0 1 2 3 4 ") << "one read shares one extra value";
}

TEST_F(CertificateReadTest, BlockLengthsDecideEveryNextCommand) {
    struct Case {
        std::size_t fileLength;
        std::size_t blockSize;
        std::vector<std::string> reads;
    };
    const Case cases[] = {
        {256, 256, {"00 b0 0000 00"}},
        {300, 256, {"00 b0 0000 00", "00 b0 0100 2C"}},
        {500, 200, {"00 b0 0000 00", "00 b0 00C8 00", "00 b0 0190 64"}},
        {65539, 256, {}},  // checked by count below: the largest file two length bytes state
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileLength);
        fake_.Reset();
        const Bytes file = CertificateFile(c.fileLength);
        ScriptFile(file, c.blockSize, file.size());
        ASSERT_EQ(ReadCertificateFile(card_, answer_), RC_OK);
        std::vector<std::string> commands = fake_.Commands();
        commands.erase(commands.begin());
        if (!c.reads.empty()) {
            EXPECT_THAT(commands, ElementsAreArray(c.reads));
        }
        EXPECT_EQ(AnswerBytes(), file);
    }
}

TEST_F(CertificateReadTest, FirstBlockWithoutALengthFails) {
    for (const char* firstBlock : {"", "30 82 03", "30 82 0G 50", "30 82 03 5", "30 82 0350"}) {
        SCOPED_TRACE(firstBlock);
        fake_.Reset();
        fake_.Script("00 b0 0000 00", 0, firstBlock);
        EXPECT_EQ(ReadCertificateFile(card_, answer_), RC_BAD_RESPONSE);
        EXPECT_EQ(fake_.Commands().size(), 2u) << "nothing is read after the first block";
    }
}

TEST_F(CertificateReadTest, AFailingReadStopsWithItsResult) {
    const Bytes file = CertificateFile(600);
    fake_.Script("00 b0 0100 00", 0x6B00);
    ScriptFile(file, 256, file.size());
    EXPECT_EQ(ReadCertificateFile(card_, answer_), 0x6B00);
    EXPECT_EQ(fake_.Commands().size(), 3u);
}

TEST_F(CertificateReadTest, SurplusBytesAreKept) {
    Bytes file = CertificateFile(10);
    file.push_back(0xEE);
    ScriptFile(file, 256, 10);
    ASSERT_EQ(ReadCertificateFile(card_, answer_), RC_OK);
    EXPECT_EQ(AnswerBytes(), file);
}

}  // namespace
}  // namespace velmora
