// Tests that read number texts under a chosen locale number format, with separators of their
// own ("." and "," to start with).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "transaction/number_text.h"

namespace velmora {

class NumberFormatTest : public ::testing::Test {
protected:
    static std::string Describe(const platform::NumberFormat& format) {
        return "decimal \"" + format.decimalSeparator + "\", thousands \"" + format.thousandsSeparator + "\"";
    }

    void UseNumberFormat(const platform::NumberFormat& format) { separators_.Use(format); }
    platform::NumberFormat CurrentNumberFormat() const { return separators_.Current(); }
    std::optional<double> ReadNumberText(std::string_view text) const {
        return velmora::ReadNumberText(text, separators_);
    }
    ResultCode QuantityText(std::string_view quantity, std::string& text) const {
        return velmora::QuantityText(quantity, separators_, text);
    }

    NumberSeparators separators_;
};

}  // namespace velmora
