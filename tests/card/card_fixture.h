// Card-layer tests: the library's objects in this process, the fake driver behind them.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "card/card_state.h"
#include "card/driver_binding.h"
#include "support/library_fixture.h"

namespace velmora {

class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_.Reset();
        ResetCardState();
        ASSERT_EQ(LoadInterface(velmora_test::DriverName("fakereader")), RC_OK);
    }

    velmora_test::FakeDriver fake_;
    const char* response_ = nullptr;
    std::int32_t extra_ = 0;
};

}  // namespace velmora
