// The driver's logic against the scripted PC/SC stand-in, with its trace collected.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcsc_driver.h"
#include "pcsc_mock.h"
#include "results.h"

namespace velmora_pcsc_test {

class DriverTest : public ::testing::Test {
protected:
    // One reader with a card, connected.
    void StartWithCard(DWORD protocol = SCARD_PROTOCOL_T1) {
        pcsc_.AddReaderWithCard("Reader A", protocol);
        ASSERT_EQ(driver_.StartCard(""), velmora_pcsc::kOk);
    }
    std::string Response() const { return driver_.Response(); }

    PcscMock pcsc_;  // declared first: its checks run after the driver is gone
    std::vector<std::string> trace_;
    velmora_pcsc::PcscDriver driver_{pcsc_,
                                     [this](const std::string& line) { trace_.push_back(line); }};
};

}  // namespace velmora_pcsc_test
