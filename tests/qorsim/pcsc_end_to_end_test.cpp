// The emulated module through a real pcscd: qorsim-vcard in vpcd's virtual reader, and a
// PC/SC client talking to it as any PC/SC program would.
#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <thread>

#include "qorsim/emulator_fixture.h"
#include "qorsim/pcsc_client.h"
#include "virtual_card.h"

namespace qorsim_test {
namespace {

using ::testing::Contains;

class PcscTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = UseFreshModule(environment_);
        client_ = std::make_unique<PcscClient>();
        ASSERT_EQ(client_->EstablishResult(), SCARD_S_SUCCESS)
            << "no pcscd at " << PcscEnvironmentFolder() << "/run/pcscd.comm: run the tests through ctest, or first "
            << "bash tests/qorsim/pcsc-environment.sh start " << PcscEnvironmentFolder();
        ASSERT_THAT(client_->Readers(), Contains(kVirtualReader));
        ASSERT_TRUE(client_->WaitForCard(false)) << "a card of an earlier test is still in the reader";
    }

    void TearDown() override {
        if (!cardStarted_) return;
        client_->Disconnect();
        EXPECT_EQ(card_.Stop(), 0) << card_.Output();
        // The next test starts with an empty reader.
        EXPECT_TRUE(client_->WaitForCard(false));
    }

    // Puts qorsim-vcard into the reader, waits for pcscd to see it and connects.
    void InsertCard(std::vector<std::string> options = {}, DWORD protocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1) {
        options.push_back("--debug");
        ASSERT_TRUE(card_.Start(options, home_ + ".log"));
        cardStarted_ = true;
        ASSERT_TRUE(client_->WaitForCard(true)) << "pcscd shows no card; qorsim-vcard said:\n" << card_.Output();
        ASSERT_EQ(client_->Connect(protocols), SCARD_S_SUCCESS);
    }

    std::string Status(const std::string& hex) const { return client_->Transmit(hex).Status(); }

    Bytes Data(const std::string& hex) const {
        const PcscClient::Response response = client_->Transmit(hex);
        EXPECT_EQ(response.Status(), "9000") << hex;
        return response.Data();
    }

    std::uint32_t SalesCounter() const {
        const std::vector<Element> fields = SplitElements(Data("00 CA 01 F1 00"));
        return fields.size() > 3 ? BigEndianValue(fields[3].value) : 0xFFFFFFFF;
    }

    // After the card left: pcscd reports the removal on this connection until the client
    // connects again; the card is back after its pause and answers once reset.
    void ExpectRemovedThenBack() {
        ASSERT_TRUE(client_->WaitForCard(false)) << card_.Output();
        EXPECT_EQ(client_->Transmit("00 CA 01 F1 00").Status(), "SCARD_W_REMOVED_CARD");
        ASSERT_TRUE(client_->WaitForCard(true)) << card_.Output();
        ASSERT_EQ(client_->Reconnect(SCARD_RESET_CARD), SCARD_S_SUCCESS);
        ASSERT_EQ(Status(kSelectApplication), "9000");
    }

    ScopedEnvironment environment_;
    std::string home_;
    std::unique_ptr<PcscClient> client_;
    PcscVirtualCard card_;
    bool cardStarted_ = false;
};

const Bytes kSaleRecord = HexBytes(kHead + kGroup1);

TEST_F(PcscTest, PcscdShowsTheCardWithItsAtrAndBothProtocols) {
    InsertCard();
    EXPECT_EQ(client_->Atr(), qorsim::VirtualCardAtr());
    EXPECT_EQ(client_->Protocol(), static_cast<DWORD>(SCARD_PROTOCOL_T1)) << "pcscd prefers T=1 when both are allowed";
    // pcscd keeps the protocol it agreed on until the card is reset.
    client_->Disconnect(SCARD_RESET_CARD);
    ASSERT_EQ(client_->Connect(SCARD_PROTOCOL_T0), SCARD_S_SUCCESS);
    EXPECT_EQ(client_->Protocol(), static_cast<DWORD>(SCARD_PROTOCOL_T0));
    EXPECT_EQ(Status(kSelectApplication), "9000");
}

TEST_F(PcscTest, TheModuleAnswersAndSignsThroughPcscd) {
    InsertCard();
    ASSERT_EQ(Status(kSelectApplication), "9000");
    const std::vector<Element> information = SplitElements(Data("00 CA 01 F1 00"));
    ASSERT_GE(information.size(), 2u);
    EXPECT_EQ(ByteText(information[1].value), "QORSIM T.2.0");

    ASSERT_EQ(Status(kSelectCertificate), "9000");
    Bytes certificate = Data("00 B0 00 00 00");
    ASSERT_EQ(certificate.size(), 256u);
    const Bytes tail = Data("00 B0 01 00 00");
    certificate.insert(certificate.end(), tail.begin(), tail.end());
    EXPECT_EQ(Status("00 B0 02 00 00"), "6B00");
    EXPECT_TRUE(CertificateIsP256(certificate));

    const std::vector<Element> sale = SplitElements(Data(TransactionCommand(kSaleRecord)));
    ASSERT_EQ(sale.size(), 4u);
    EXPECT_EQ(BigEndianValue(sale[1].value), 1u);
    EXPECT_TRUE(VerifiesWithCertificate(
        certificate, Concat({kSaleRecord, sale[0].value, sale[1].value, sale[2].value}), sale[3].value));
    EXPECT_EQ(SalesCounter(), 1u);
}

TEST_F(PcscTest, TheT0StyleAnswersThroughGetResponse) {
    InsertCard({"--t0"}, SCARD_PROTOCOL_T0);
    ASSERT_EQ(client_->Protocol(), static_cast<DWORD>(SCARD_PROTOCOL_T0));
    ASSERT_EQ(Status(kSelectApplication), "9000");
    ASSERT_EQ(Status(kSelectCertificate), "9000");
    const Bytes head = Data("00 B0 00 00 00");
    const std::string tailLength = Status("00 B0 01 00 00");
    ASSERT_EQ(tailLength.substr(0, 2), "6C") << "the last block's length must be asked for";
    const Bytes tail = Data("00 B0 01 00 " + tailLength.substr(2));
    Bytes certificate = Concat({head, tail});
    ASSERT_TRUE(CertificateIsP256(certificate));

    const std::string waiting = Status(TransactionCommand(kSaleRecord));
    ASSERT_EQ(waiting.substr(0, 2), "61");
    const std::vector<Element> sale = SplitElements(Data("00 C0 00 00 " + waiting.substr(2)));
    ASSERT_EQ(sale.size(), 4u);
    EXPECT_TRUE(VerifiesWithCertificate(
        certificate, Concat({kSaleRecord, sale[0].value, sale[1].value, sale[2].value}), sale[3].value));
}

TEST_F(PcscTest, SigusrOneRemovesTheCardMidSessionAndItComesBack) {
    InsertCard();
    ASSERT_EQ(Status(kSelectApplication), "9000");
    ASSERT_EQ(Status(TransactionCommand(kSaleRecord)), "9000");
    card_.TakeOut();
    ExpectRemovedThenBack();
    EXPECT_EQ(SalesCounter(), 1u);

    // A new connection works as well as a reset one.
    card_.TakeOut();
    ASSERT_TRUE(client_->WaitForCard(false));
    ASSERT_TRUE(client_->WaitForCard(true));
    ASSERT_EQ(client_->Connect(), SCARD_S_SUCCESS);
    ASSERT_EQ(Status(kSelectApplication), "9000");
    EXPECT_EQ(SalesCounter(), 1u);
}

// A planned fault on the sale, the second command: what the PC/SC client sees, and whether the
// module counted the sale.
struct FaultCase {
    const char* name;
    const char* variable;
    const char* value;
    std::uint32_t counted;
};

class PcscFaultTest : public PcscTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PcscFaultTest, TheClientSeesTheFaultAndTheModuleCountsOnlyExecutedSales) {
    const FaultCase& c = GetParam();
    environment_.Set(c.variable, c.value);
    InsertCard({"--away", "1000"});
    ASSERT_EQ(Status(kSelectApplication), "9000");
    const PcscClient::Response sale = client_->Transmit(TransactionCommand(kSaleRecord));
    const std::string variable = c.variable;
    if (variable == "QORSIM_REFUSE_AT") {
        EXPECT_EQ(sale.Status(), "6A80");
    } else {
        // vpcd hands pcscd an empty answer when the card goes without answering.
        EXPECT_TRUE(sale.result != SCARD_S_SUCCESS || sale.bytes.size() < 2) << sale.Status();
    }
    if (variable == "QORSIM_REMOVE_AT" || variable == "QORSIM_LOSE_AT") {
        ExpectRemovedThenBack();
    } else if (variable == "QORSIM_RESET_AT") {
        // pcscd has no word for a reset the card makes itself: the connection stays, vpcd
        // refuses commands until it finds the card again, and then nothing is selected.
        PcscClient::Response answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            answer = client_->Transmit("00 CA 01 F1 00");
            if (answer.result == SCARD_E_NOT_TRANSACTED) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (answer.result == SCARD_E_NOT_TRANSACTED && std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(answer.Status(), "6985");
        ASSERT_EQ(Status(kSelectApplication), "9000");
    }
    EXPECT_EQ(SalesCounter(), c.counted);
}

INSTANTIATE_TEST_SUITE_P(Cases, PcscFaultTest,
                         ::testing::Values(FaultCase{"Reset", "QORSIM_RESET_AT", "2", 0},
                                           FaultCase{"Removal", "QORSIM_REMOVE_AT", "2", 0},
                                           FaultCase{"LostAnswer", "QORSIM_LOSE_AT", "2", 1},
                                           FaultCase{"Refusal", "QORSIM_REFUSE_AT", "2:6A80", 0}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace qorsim_test
