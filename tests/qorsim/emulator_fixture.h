// Tests that load qorsim.so directly and talk to the emulated module through START_CARD and
// CARD_APDU, each with its own state folder and emulator settings.
#pragma once

#include "qorsim/qorsim_support.h"

namespace qorsim_test {

class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = UseFreshModule(environment_);
        ASSERT_TRUE(emulator_.Load()) << "cannot load " << EmulatorPath();
    }

    // The transaction counter as GET DATA 01F1 shows it (the module application selected).
    std::uint32_t TransactionCounter() const {
        const std::vector<Element> fields = SplitElements(emulator_.Ok("00 CA 01 F1 00"));
        return fields.size() > 3 ? BigEndianValue(fields[3].value) : 0xFFFFFFFF;
    }

    ScopedEnvironment environment_;
    std::string home_;
    Emulator emulator_;  // last: unloaded before the environment is restored
};

// The sale of one item of 2.50 at 19 % (gross), dated 17 May 2024 14:30, text pos1.
inline const std::string kDate = "CD 04 20 24 05 17";
inline const std::string kTime = "CE 02 14 30";
inline const std::string kText = "C6 04 70 6F 73 31";
inline const std::string kDigest = "C7 14 D1 02 9E AC 8E 1A D1 A9 C3 C7 9B 03 9E BE 24 92 10 EB F4 03";
inline const std::string kCurrency = "C8 02 03 D2";
inline const std::string kHead = kDate + kTime + kText + kDigest + kCurrency;
inline const std::string kGroup1 = "E1 0C D8 02 25 0C DA 02 04 0C DB 02 19 00";

}  // namespace qorsim_test
