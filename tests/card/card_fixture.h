// Card-layer tests: the library's objects in this process, the fake driver behind them.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "support/library_parts.h"

namespace velmora {

class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_.Reset();
        parts_.LoadFakeDriver();
    }

    velmora_test::FakeDriver fake_;
    velmora_test::LibraryParts parts_;
    Card& card_ = parts_.card;
    Bytes AnswerBytes() const { return Bytes(answer_.Bytes().begin(), answer_.Bytes().end()); }

    HexAnswer answer_;
    const char* response_ = nullptr;
    std::int32_t extra_ = 0;
};

}  // namespace velmora
