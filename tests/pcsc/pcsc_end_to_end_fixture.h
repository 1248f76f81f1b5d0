// VELMORA's exports with velmora_pcsc as the reader driver, in front of a real pcscd with the
// emulated module as a card in vpcd's virtual reader (qorsim-vcard): neither end is a stand-in.
// Each test gets its own module (state folder), a fresh copy of the library and an empty
// reader; it puts the card in with InsertCard.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pcsc/virtual_reader.h"
#include "qorsim/end_to_end_fixture.h"
#include "qorsim/pcsc_client.h"

namespace pcsc_end_to_end {

using qorsim_test::Bytes;
using qorsim_test::Has;
using qorsim_test::Records;
using qorsim_test::Value;

class PcscEndToEndTest : public qorsim_test::EndToEndTest {
protected:
    void SetUp() override {
        // The emulator's fixture without its driver: velmora_pcsc takes its place.
        home_ = qorsim_test::UseFreshModule(environment_);  // for the card's process
        environment_.Unset("VELMORA_PCSC_READER");
        environment_.Unset("VELMORA_PCSC_SHARED");
        velmora_test::LibraryTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(WatchReader());
        ASSERT_TRUE(reader_->WaitFor(false)) << "a card of an earlier test is still in the reader";
        ASSERT_NO_FATAL_FAILURE(LoadPcscDriver());
    }

    void TearDown() override {
        if (cardStarted_) {
            EXPECT_EQ(card_.Stop(), 0) << card_.Output();
            cardStarted_ = false;
            // The next test starts with an empty reader.
            if (reader_) {
                EXPECT_TRUE(reader_->WaitFor(false));
            }
        }
        EndToEndTest::TearDown();
    }

    // A PC/SC context of the test's own, to see what pcscd shows.
    void WatchReader() {
        reader_ = std::make_unique<VirtualReader>();
        ASSERT_EQ(reader_->EstablishResult(), SCARD_S_SUCCESS)
            << "no pcscd at " << qorsim_test::PcscEnvironmentFolder() << "/run/pcscd.comm: run the tests through "
            << "ctest, or first bash tests/qorsim/pcsc-environment.sh start " << qorsim_test::PcscEnvironmentFolder();
        ASSERT_THAT(reader_->Names(), ::testing::ElementsAre(kCardReader, kSecondReader));
    }

    // As a host loads a reader driver: by name, from the folder it is installed in.
    void LoadPcscDriver() { ASSERT_EQ(api_.LOAD_INTERFACE(velmora_test::DriverName("velmora_pcsc").c_str()), RC_OK); }

    // Starts qorsim-vcard (with the test's environment: QORSIM_HOME, QORSIM_GENERATION and the
    // fault variables) and waits until pcscd shows its card.
    void InsertCard(std::vector<std::string> options = {}) {
        options.push_back("--debug");
        ASSERT_TRUE(card_.Start(options, home_ + ".card.log"));
        cardStarted_ = true;
        ASSERT_TRUE(reader_->WaitFor(true)) << "pcscd shows no card; qorsim-vcard said:\n" << card_.Output();
    }

    // pcscd's count of card events before the card leaves; the card is back once it has grown
    // by two (out and in) and the reader shows the card.
    unsigned CardEvents() const {
        const auto state = reader_->Now();
        EXPECT_TRUE(state.has_value()) << "pcscd does not answer";
        return state ? state->events : 0;
    }

    // Every command the card received, as its --debug trace shows them.
    std::vector<std::string> CardCommands() const {
        std::vector<std::string> commands;
        std::istringstream lines(card_.Output());
        const std::string prefix = "qorsim-vcard: > ";
        for (std::string line; std::getline(lines, line);) {
            if (line.compare(0, prefix.size(), prefix) == 0) commands.push_back(line.substr(prefix.size()));
        }
        return commands;
    }

    // QOR_TRANSACTION for the items added so far, on 17 May 2024, without Sell's checks.
    std::int32_t Transaction() {
        return api_.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", Output());
    }

    std::unique_ptr<VirtualReader> reader_;
    qorsim_test::PcscVirtualCard card_;
    bool cardStarted_ = false;
};

}  // namespace pcsc_end_to_end
