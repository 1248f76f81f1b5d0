// The velmora program with --driver velmora_pcsc, run as a person or a script runs it, in front
// of the tests' pcscd with the emulated module as a card in vpcd's virtual reader.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pcsc/virtual_reader.h"
#include "program_runner.h"
#include "qorsim/pcsc_client.h"
#include "qorsim/qorsim_support.h"

namespace pcsc_end_to_end {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Json = nlohmann::json;
using qorsim_test::Bytes;
using velmora_cli_test::ProgramRun;

std::vector<std::string> Tags(const Json& records) {
    std::vector<std::string> tags;
    for (const Json& record : records) tags.push_back(record.at("tag").get<std::string>());
    return tags;
}

std::string ValueOf(const Json& records, const std::string& tag) {
    for (const Json& record : records) {
        if (record.at("tag") == tag) return record.at("value").get<std::string>();
    }
    ADD_FAILURE() << "no record " << tag << " in " << records.dump();
    return "";
}

class VelmoraOverPcscTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = qorsim_test::UseFreshModule(environment_);  // for the card's process
        environment_.Unset("VELMORA_PCSC_READER");
        environment_.Unset("VELMORA_PCSC_SHARED");
        reader_ = std::make_unique<VirtualReader>();
        ASSERT_EQ(reader_->EstablishResult(), SCARD_S_SUCCESS)
            << "no pcscd for " << qorsim_test::PcscEnvironmentFolder() << ": run the tests through ctest";
        ASSERT_TRUE(reader_->WaitFor(false)) << "a card of an earlier test is still in the reader";
    }

    void TearDown() override {
        if (!cardStarted_) return;
        EXPECT_EQ(card_.Stop(), 0) << card_.Output();
        EXPECT_TRUE(reader_->WaitFor(false));
    }

    void InsertCard(std::vector<std::string> options = {}) {
        options.push_back("--debug");
        ASSERT_TRUE(card_.Start(options, home_ + ".card.log"));
        cardStarted_ = true;
        ASSERT_TRUE(reader_->WaitFor(true)) << "pcscd shows no card; qorsim-vcard said:\n" << card_.Output();
    }

    // velmora ARGUMENTS --driver velmora_pcsc; the program finds the driver beside itself and
    // pcscd through PCSCLITE_CSOCK_NAME, which it inherits.
    ProgramRun Velmora(std::vector<std::string> arguments, velmora_cli_test::Environment extra = {}) const {
        arguments.insert(arguments.end(), {"--driver", "velmora_pcsc"});
        extra.emplace_back("LC_ALL", "C");
        // The driver keeps its PC/SC context when it is unloaded (see pcsc/README.md); the
        // program unloads the library, and libpcsclite with it, before it ends, so that
        // LeakSanitizer would count the context's memory as lost and fail every run.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        extra.emplace_back("ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0");
        return velmora_cli_test::RunProgram(velmora_cli_test::VelmoraProgram(), arguments, extra);
    }

    // A command that must succeed, with --json: its records.
    Json Records(std::vector<std::string> arguments) const {
        arguments.push_back("--json");
        const ProgramRun run = Velmora(arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_THAT(run.err, IsEmpty());
        try {
            return Json::parse(run.out);
        } catch (const Json::exception& error) {
            ADD_FAILURE() << "not JSON: " << error.what() << "\n" << run.out;
            return Json::array();
        }
    }

    qorsim_test::ScopedEnvironment environment_;
    std::string home_;
    std::unique_ptr<VirtualReader> reader_;
    qorsim_test::PcscVirtualCard card_;
    bool cardStarted_ = false;
};

TEST_F(VelmoraOverPcscTest, InfoCertificateAndSalesWorkThroughTheReader) {
    ASSERT_NO_FATAL_FAILURE(InsertCard());
    const Json information = Records({"info"});
    EXPECT_THAT(Tags(information), ElementsAre("C0", "C2", "C4", "C5", "C1", "C8", "CD", "CB", "CC"));
    EXPECT_EQ(ValueOf(information, "C2"), "QORSIM T.2.0");
    EXPECT_EQ(ValueOf(information, "C5"), "0");
    const ProgramRun person = Velmora({"info"});
    EXPECT_EQ(person.exitStatus, 0) << person.err;
    EXPECT_THAT(person.out, HasSubstr("second generation"));

    const Json certificateRecords = Records({"certificate"});
    ASSERT_THAT(Tags(certificateRecords), ElementsAre("CRT"));
    const Bytes certificate = qorsim_test::Base64Bytes(ValueOf(certificateRecords, "CRT"));
    EXPECT_TRUE(qorsim_test::CertificateIsP256(certificate));

    const Json sale = Records({"sale", "--rates", "20,10,0,0,0,0", "--item", "Bread:350", "--item", "Milk:129:2:2",
                               "--date", "2024-05-17", "--time", "14:30"});
    ASSERT_THAT(Tags(sale), ElementsAre("ITL", "C7", "REQ", "RES", "C4", "C5", "CB", "9E", "QR"));
    EXPECT_EQ(ValueOf(sale, "C5"), "1");
    const std::vector<qorsim_test::Element> answer =
        qorsim_test::SplitElements(qorsim_test::Base64Bytes(ValueOf(sale, "RES")));
    ASSERT_EQ(answer.size(), 4u);
    EXPECT_TRUE(qorsim_test::VerifiesWithCertificate(
        certificate,
        qorsim_test::Concat({qorsim_test::Base64Bytes(ValueOf(sale, "REQ")), answer[0].value, answer[1].value,
                             answer[2].value}),
        answer[3].value))
        << "the module's signature over what the program sent";

    const ProgramRun receipt = Velmora(
        {"sale", "--rates", "20,10,0,0,0,0", "--item", "Bread:350", "--no-qr", "--date", "2024-06-03"});
    EXPECT_EQ(receipt.exitStatus, 0) << receipt.err;
    EXPECT_THAT(receipt.out, HasSubstr("  C5    sale counter              2\n"));
    const Json months = Records({"months"});
    EXPECT_EQ(ValueOf(months, "CD"), "06/2024");
    EXPECT_EQ(ValueOf(months, "CF"), "5 6 ");
}

TEST_F(VelmoraOverPcscTest, FailuresNameTheDriversResult) {
    struct Case {
        const char* reader;  // VELMORA_PCSC_READER
        const char* expected;
    };
    // An empty reader, and no reader of that name.
    for (const Case& c : {Case{"", "QOR_INFORMATION returned 5: no reader holds a card"},
                          Case{"Cherry", "QOR_INFORMATION returned 6: no reader's name contains"}}) {
        const ProgramRun run = Velmora({"info"}, {{"VELMORA_PCSC_READER", c.reader}});
        EXPECT_EQ(run.exitStatus, 1) << c.reader;
        EXPECT_THAT(run.err, HasSubstr(c.expected)) << c.reader;
        EXPECT_THAT(run.out, IsEmpty()) << c.reader;
    }
    // --debug reaches the driver, which traces to standard error.
    const ProgramRun traced = Velmora({"info", "--debug"});
    EXPECT_EQ(traced.exitStatus, 1);
    EXPECT_THAT(traced.err, HasSubstr("velmora_pcsc: readers: \"Virtual PCD 00 00\", \"Virtual PCD 00 01\""));
}

TEST_F(VelmoraOverPcscTest, ASaleWhoseCardLeavesIsReportedAsUnknownUntilTheCounterIsRead) {
    // Commands: 1 SELECT, 2 GET DATA (the counter before the sale), 3 the sale, executed and
    // its answer lost as the card leaves the reader for 2 s.
    environment_.Set("QORSIM_LOSE_AT", "3");
    ASSERT_NO_FATAL_FAILURE(InsertCard({"--away", "2000"}));
    const auto before = reader_->Now();
    ASSERT_TRUE(before.has_value());
    const ProgramRun sale = Velmora({"sale", "--item", "Bread:100", "--no-qr"});
    EXPECT_EQ(sale.exitStatus, 6) << "outcome unknown";
    EXPECT_THAT(sale.err, HasSubstr("QOR_TRANSACTION returned 4"));
    EXPECT_THAT(sale.err, HasSubstr("whether the module counted this sale is unknown"));
    EXPECT_THAT(sale.err, HasSubstr("do not sign it again before velmora info shows whether the sale counter C5 "
                                    "moved from 0"));
    ASSERT_TRUE(reader_->WaitFor(true, before->events + 2)) << card_.Output();
    EXPECT_EQ(ValueOf(Records({"info"}), "C5"), "1") << "the module counted it";
}

// velmora beside another program that uses the reader: a process with velmora_pcsc as its
// driver, holding its connection to the card.
TEST_F(VelmoraOverPcscTest, AnotherProgramHoldingTheCardRefusesVelmoraUnlessBothShareIt) {
    ASSERT_NO_FATAL_FAILURE(InsertCard());
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        if (shared) environment_.Set("VELMORA_PCSC_SHARED", "1");  // both inherit it
        qorsim_test::ChildProcess other;
        ASSERT_TRUE(other.Start("driver:velmora_pcsc", home_));
        ASSERT_EQ(other.Ask("load"), "ok");
        ASSERT_EQ(other.Ask("start"), "0");
        ASSERT_EQ(other.Ask("select"), "0");

        const ProgramRun run = Velmora({"info", "--debug"});
        if (shared) {
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_THAT(run.err, HasSubstr("velmora_pcsc: START_CARD (shared)"));
            EXPECT_THAT(other.Ask("send 00 CA 01 F1 00"), ::testing::StartsWith("0 ")) << "the other program goes on";
        } else {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_THAT(run.err, HasSubstr("velmora_pcsc: SCardConnect(\"Virtual PCD 00 00\") -> "
                                           "SCARD_E_SHARING_VIOLATION (0x8010000B)"));
            EXPECT_THAT(run.err, HasSubstr("velmora_pcsc: START_CARD -> -2146435061 (SCARD_E_SHARING_VIOLATION: "
                                           "another program is using the card)"));
            EXPECT_THAT(run.out, IsEmpty());
        }
        EXPECT_EQ(other.Finish(), 0);
    }
    EXPECT_EQ(ValueOf(Records({"info"}), "C5"), "0") << "once the other program ended";
}

TEST_F(VelmoraOverPcscTest, TheActivationCodeNeverShowsInTheDriversTrace) {
    ASSERT_NO_FATAL_FAILURE(InsertCard());
    const ProgramRun run = Velmora({"activate", "--code", "ABC123", "--date", "2024-06-01", "--time", "08:15", "--debug"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("velmora_pcsc: > 80 42 04 00 12 CD 04 20 24 06 01 CE 02 08 15 C3 06 ** ** ** ** ** ** 00"));
    for (const char* code : {"41 42 43 31 32 33", "414243313233"}) {
        EXPECT_THAT(run.err, Not(HasSubstr(code)));
        EXPECT_THAT(card_.Output(), Not(HasSubstr(code))) << "qorsim-vcard's trace";
    }
    EXPECT_THAT(card_.Output(), HasSubstr("C3 06 ** ** ** ** ** ** 00"));
    const Json information = Records({"info"});
    EXPECT_EQ(ValueOf(information, "C0"), "01");
    EXPECT_NE(ValueOf(information, "C4"), "ABC123") << "the module shows its identity, not the code";
}

}  // namespace
}  // namespace pcsc_end_to_end
