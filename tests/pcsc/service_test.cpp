// pcscd stopped and started again under a host: this program's own private pcscd (not the one
// the other tests share), which each test starts, stops and starts again with
// pcsc-environment.sh. The module's state folder outlives both, as a card outlives a service.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "pcsc/pcsc_end_to_end_fixture.h"
#include "qorsim/vcard_process.h"

namespace pcsc_end_to_end {
namespace {

class PcscdStoppedTest : public PcscEndToEndTest {
protected:
    void SetUp() override {
        // pcsc-lite reads the socket's name once per process: this program talks to this pcscd only.
        environment_.Set("QORSIM_PCSC_DIR", PCSC_SERVICE_DIR);
        environment_.Set("PCSCLITE_CSOCK_NAME", std::string(PCSC_SERVICE_DIR) + "/run/pcscd.comm");
        ASSERT_NO_FATAL_FAILURE(StartPcscd());
        PcscEndToEndTest::SetUp();
    }

    void TearDown() override {
        PcscEndToEndTest::TearDown();
        // Also after a failure: pcscd and anything left beside it.
        EXPECT_EQ(RunEnvironmentScript("stop"), 0);
    }

    // pcsc-environment.sh COMMAND on this program's folder; its exit status, -1 if it had to be
    // ended after a minute.
    int RunEnvironmentScript(const std::string& command) {
        qorsim_test::Program script;
        const std::string log = std::string(PCSC_SERVICE_DIR) + "-" + command + ".log";
        if (!script.Start({"/bin/bash", PCSC_ENVIRONMENT_SCRIPT, command, PCSC_SERVICE_DIR}, log)) return -1;
        int status = script.Wait(60000);
        if (status == -1) {
            script.Stop();
        }
        if (status != 0) ADD_FAILURE() << "pcsc-environment.sh " << command << ":\n" << script.Output();
        return status;
    }

    void StartPcscd() { ASSERT_EQ(RunEnvironmentScript("start"), 0); }

    // Stops pcscd as a service manager does: SIGTERM to pcscd alone, by the PID the script
    // recorded. The card leaves with vpcd; its program is ended too, since it would wait for a
    // vpcd in a namespace that is gone.
    void StopPcscd() {
        reader_.reset();
        std::ifstream pidFile(std::string(PCSC_SERVICE_DIR) + "/pcscd.pid");
        pid_t pid = 0;
        ASSERT_TRUE(pidFile >> pid) << "no pcscd recorded";
        const std::string process = "/proc/" + std::to_string(pid);
        std::ifstream commandLine(process + "/cmdline");
        const std::string command((std::istreambuf_iterator<char>(commandLine)), {});
        ASSERT_THAT(command, ::testing::HasSubstr("pcscd")) << "PID " << pid << " is no longer pcscd";
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::filesystem::exists(process) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(std::filesystem::exists(process)) << "pcscd did not end on SIGTERM";
        EXPECT_EQ(card_.Stop(), 0) << card_.Output();
        cardStarted_ = false;
        ASSERT_EQ(RunEnvironmentScript("stop"), 0);
    }

    // A new pcscd with the module's card in its reader again.
    void RestartPcscdWithTheCard() {
        ASSERT_NO_FATAL_FAILURE(StartPcscd());
        ASSERT_NO_FATAL_FAILURE(WatchReader());
        ASSERT_NO_FATAL_FAILURE(InsertCard());
    }
};

TEST_F(PcscdStoppedTest, CardOperationsGiveTheServiceCodeAndWorkOncePcscdIsBack) {
    ASSERT_NO_FATAL_FAILURE(InsertCard());
    SetRates();
    AddItem("bread", "250");
    EXPECT_EQ(Value(Sell(), "C5"), "1");

    ASSERT_NO_FATAL_FAILURE(StopPcscd());
    AddItem("milk", "120");
    EXPECT_EQ(Transaction(), 4) << "the connection died with the service";
    EXPECT_EQ(OutputString(), "");
    // Every card operation now starts the card, and START_CARD finds no service.
    AddItem("milk", "120");
    EXPECT_EQ(Transaction(), 1);
    EXPECT_EQ(OutputString(), "");
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), 1);
    EXPECT_EQ(OutputString(), "");
    EXPECT_EQ(api_.QOR_CERTIFICATE(Output()), 1);
    EXPECT_EQ(OutputString(), "");
    EXPECT_EQ(api_.QOR_BOOKED_MONTHS(Output()), 1);
    EXPECT_EQ(OutputString(), "");
    EXPECT_EQ(api_.QOR_REPORT("2024", "5", "31", "9", "7", "Y", Output()), 1);
    EXPECT_THAT(velmora_test::Tags(velmora_test::SplitRecords(OutputString())), ::testing::ElementsAre("REQ"))
        << "a report keeps the request it made";

    ASSERT_NO_FATAL_FAILURE(RestartPcscdWithTheCard());
    EXPECT_EQ(Value(Information(), "C5"), "1") << "nothing was signed while pcscd was down";
    AddItem("milk", "120");
    EXPECT_EQ(Value(Sell(), "C5"), "2");
}

TEST_F(PcscdStoppedTest, APcscdRestartedWhileTheHostIdlesCostsOneOperation) {
    ASSERT_NO_FATAL_FAILURE(InsertCard());
    SetRates();
    AddItem("bread", "250");
    EXPECT_EQ(Value(Sell(), "C5"), "1");

    ASSERT_NO_FATAL_FAILURE(StopPcscd());
    ASSERT_NO_FATAL_FAILURE(RestartPcscdWithTheCard());
    // The driver's connection belonged to the pcscd that ended: the sale is never sent.
    AddItem("milk", "120");
    EXPECT_EQ(Transaction(), 4);
    EXPECT_EQ(Value(Information(), "C5"), "1") << "the next operation starts the card again";
    AddItem("milk", "120");
    EXPECT_EQ(Value(Sell(), "C5"), "2");
}

}  // namespace
}  // namespace pcsc_end_to_end
