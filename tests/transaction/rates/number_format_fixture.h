// Tests that read number texts under a chosen locale number format, restoring the format
// that the process started with.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "transaction/number_text.h"

namespace velmora {

class NumberFormatTest : public ::testing::Test {
protected:
    void SetUp() override { UseNumberFormat({".", ","}); }
    void TearDown() override { UseNumberFormat(saved_); }

    static std::string Describe(const platform::NumberFormat& format) {
        return "decimal \"" + format.decimalSeparator + "\", thousands \"" + format.thousandsSeparator + "\"";
    }

private:
    platform::NumberFormat saved_ = CurrentNumberFormat();
};

}  // namespace velmora
