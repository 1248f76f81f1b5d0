// Rate and quantity texts: the number rules under several locale formats, and the quantity as
// the item list writes it.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "number_format_fixture.h"

namespace velmora {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct NumberCase {
    platform::NumberFormat format;
    std::string text;
    std::optional<double> value;  // empty: not a number
};

const platform::NumberFormat kPoint{".", ","};
const platform::NumberFormat kComma{",", "."};
const platform::NumberFormat kPointNoThousands{".", ""};           // the C locale on Linux
const platform::NumberFormat kCommaNoBreakSpace{",", "\xC2\xA0"};  // UTF-8 no-break space
const platform::NumberFormat kArabicDecimal{"\xD9\xAB", "\xD9\xAC"};

class ReadNumberTextTest : public NumberFormatTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(ReadNumberTextTest, ReadsByTheLocaleRules) {
    const NumberCase& c = GetParam();
    UseNumberFormat(c.format);
    const std::optional<double> value = ReadNumberText(c.text);
    ASSERT_EQ(value.has_value(), c.value.has_value()) << "\"" << c.text << "\" under " << Describe(c.format);
    if (c.value) {
        EXPECT_EQ(*value, *c.value) << "\"" << c.text << "\" under " << Describe(c.format);
        EXPECT_EQ(std::signbit(*value), std::signbit(*c.value)) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ReadNumberTextTest,
    ::testing::Values(
        NumberCase{kPoint, "2000", 2000}, NumberCase{kPoint, "7.5", 7.5}, NumberCase{kPoint, "  19.25  ", 19.25},
        NumberCase{kPoint, "-1.25", -1.25}, NumberCase{kPoint, "+3", 3}, NumberCase{kPoint, ".5", 0.5},
        NumberCase{kPoint, "5.", 5}, NumberCase{kPoint, "007", 7}, NumberCase{kPoint, "-0", -0.0},
        NumberCase{kPoint, "0.000", 0}, NumberCase{kPoint, "1e3", 1000}, NumberCase{kPoint, "2.5E-2", 0.025},
        NumberCase{kPoint, "1E+2", 100}, NumberCase{kPoint, "0.00e5", 0}, NumberCase{kPoint, "0.1", 0.1},
        // Correctly rounded: the nearest double, ties to even.
        NumberCase{kPoint, "9007199254740993", 9007199254740992.0},
        NumberCase{kPoint, "0.30000000000000004441", 0.30000000000000004},
        NumberCase{kPoint, "0.000000000000000000000000000000000000000000000000000000001e57", 1},
        NumberCase{kPoint, "1e999", kInfinity}, NumberCase{kPoint, "-1e99999999999999999999", -kInfinity},
        NumberCase{kPoint, "1e-999", 0}, NumberCase{kPoint, "2e308", kInfinity},
        // Not numbers.
        NumberCase{kPoint, "", std::nullopt}, NumberCase{kPoint, "   ", std::nullopt},
        NumberCase{kPoint, "1,000", std::nullopt}, NumberCase{kPoint, "1,5", std::nullopt},
        NumberCase{kPoint, "0x10", std::nullopt}, NumberCase{kPoint, "inf", std::nullopt},
        NumberCase{kPoint, "nan", std::nullopt}, NumberCase{kPoint, "INFINITY", std::nullopt},
        NumberCase{kPoint, "1e", std::nullopt}, NumberCase{kPoint, "1e+", std::nullopt},
        NumberCase{kPoint, "e5", std::nullopt}, NumberCase{kPoint, ".", std::nullopt},
        NumberCase{kPoint, "-", std::nullopt}, NumberCase{kPoint, "+", std::nullopt},
        NumberCase{kPoint, "--1", std::nullopt}, NumberCase{kPoint, "1.2.3", std::nullopt},
        NumberCase{kPoint, "1 2", std::nullopt}, NumberCase{kPoint, "\t1", std::nullopt},
        NumberCase{kPoint, "1\n", std::nullopt}, NumberCase{kPoint, "1d", std::nullopt},
        NumberCase{kPoint, "1e5.5", std::nullopt}, NumberCase{kPoint, "- 1", std::nullopt},
        NumberCase{kPoint, "1-", std::nullopt}, NumberCase{kPoint, "$1", std::nullopt},
        // A decimal comma: "." is a thousands separator and never a decimal one.
        NumberCase{kComma, "1,5", 1.5}, NumberCase{kComma, " -2,5e1 ", -25}, NumberCase{kComma, ",25", 0.25},
        NumberCase{kComma, "1900", 1900}, NumberCase{kComma, "1.5", std::nullopt},
        NumberCase{kComma, "1.000,5", std::nullopt}, NumberCase{kComma, "1,2,3", std::nullopt},
        // Multi-byte separators.
        NumberCase{kCommaNoBreakSpace, "2,75", 2.75}, NumberCase{kCommaNoBreakSpace, "1\xC2\xA0" "000", std::nullopt},
        NumberCase{kCommaNoBreakSpace, "1.5", std::nullopt}, NumberCase{kArabicDecimal, "1\xD9\xAB" "5", 1.5},
        NumberCase{kArabicDecimal, "1\xD9\xAC" "000", std::nullopt}, NumberCase{kArabicDecimal, "1.5", std::nullopt},
        // No thousands separator at all.
        NumberCase{kPointNoThousands, "1.5", 1.5}, NumberCase{kPointNoThousands, "1,5", std::nullopt}));

TEST_F(NumberFormatTest, ASeparatorThatCannotBeUsedLeavesTheCurrentOne) {
    UseNumberFormat({",", "."});
    UseNumberFormat({"", std::string(40, '.')});
    const platform::NumberFormat format = CurrentNumberFormat();
    EXPECT_EQ(format.decimalSeparator, ",");
    EXPECT_EQ(format.thousandsSeparator, ".");
    EXPECT_EQ(ReadNumberText("1,5"), 1.5);
}

struct QuantityCase {
    std::string text;
    std::string quantity;
};

class QuantityTextTest : public NumberFormatTest, public ::testing::WithParamInterface<QuantityCase> {};

TEST_P(QuantityTextTest, RoundsToMillionthsAndWritesTheGeneralFormat) {
    std::string quantity = "unchanged";
    ASSERT_EQ(QuantityText(GetParam().text, quantity), RC_OK) << GetParam().text;
    EXPECT_EQ(quantity, GetParam().quantity) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Quantities, QuantityTextTest,
    ::testing::Values(QuantityCase{"", "1"}, QuantityCase{"2", "2"}, QuantityCase{"2.50", "2.5"},
                      QuantityCase{"-3", "-3"}, QuantityCase{"0", "0"}, QuantityCase{"-0", "0"},
                      QuantityCase{"0.1", "0.1"}, QuantityCase{"1e3", "1000"},
                      QuantityCase{" 12.75 ", "12.75"}, QuantityCase{"0.3333333", "0.333333"},
                      QuantityCase{"0.6666666", "0.666667"},
                      // Millionths that end in a half go to the even neighbour: 7812.5 and 23437.5.
                      QuantityCase{"0.0078125", "0.007812"}, QuantityCase{"-0.0078125", "-0.007812"},
                      QuantityCase{"0.0234375", "0.023438"}, QuantityCase{"0.0000004", "0"},
                      QuantityCase{"0.00001", "0.00001"}, QuantityCase{"-0.000012", "-0.000012"},
                      QuantityCase{"0.000005", "5E-6"}, QuantityCase{"0.000001", "1E-6"},
                      QuantityCase{"-0.0000089", "-9E-6"},
                      QuantityCase{"-123456789.123456", "-123456789.123456"},
                      // Sixteen significant millionths, fifteen written.
                      QuantityCase{"1234567890.1234567", "1234567890.12346"},
                      QuantityCase{"9223372036854", "9223372036854"},
                      // Ties in double arithmetic (2015838.5 and 3023757.5 millionths), on every
                      // platform: extended precision would round these products differently.
                      QuantityCase{"2.0158385", "2.015838"}, QuantityCase{"3.0237575", "3.023758"}));

TEST_F(NumberFormatTest, QuantitiesThatAreNotNumbersOrLeaveTheMillionthsRange) {
    struct Case {
        std::string text;
        ResultCode result;
    };
    const std::vector<Case> cases = {{"abc", RC_CONVERSION_FAILED},   {"1,5", RC_CONVERSION_FAILED},
                                     {"0x10", RC_CONVERSION_FAILED},  {" ", RC_CONVERSION_FAILED},
                                     {"9300000000000", RC_BAD_QUANTITY}, {"-9300000000000", RC_BAD_QUANTITY},
                                     {"1e999", RC_BAD_QUANTITY},      {"-1e999", RC_BAD_QUANTITY}};
    for (const Case& c : cases) {
        std::string quantity = "unchanged";
        EXPECT_EQ(QuantityText(c.text, quantity), c.result) << c.text;
        EXPECT_EQ(quantity, "unchanged") << c.text;
    }
}

// Plain quantities take a shorter way than the general rule; both must write the same text.
TEST_F(NumberFormatTest, PlainQuantitiesAreWrittenAsTheGeneralRuleWritesThem) {
    std::uint64_t state = 12345;
    const auto next = [&state](std::uint64_t below) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % below;
    };
    for (const platform::NumberFormat& format : {platform::NumberFormat{".", ","}, platform::NumberFormat{",", "."}}) {
        UseNumberFormat(format);
        for (int round = 0; round < 20000; ++round) {
            std::string text = next(4) == 0 ? "-" : "";
            const std::uint64_t wholeDigits = next(11);
            for (std::uint64_t k = 0; k < wholeDigits; ++k) text.push_back(static_cast<char>('0' + next(10)));
            const std::uint64_t fractionDigits = next(9);
            if (fractionDigits > 0 || next(8) == 0) text += format.decimalSeparator;
            for (std::uint64_t k = 0; k < fractionDigits; ++k) text.push_back(static_cast<char>('0' + next(10)));
            if (text.empty()) continue;  // an empty quantity is 1

            std::string quantity = "none";
            const ResultCode result = QuantityText(text, quantity);
            const std::optional<double> value = ReadNumberText(text);
            if (!value) {
                EXPECT_EQ(result, RC_CONVERSION_FAILED) << text;
                continue;
            }
            const double millionths = RoundHalfEven(*value * 1e6);
            ASSERT_EQ(result, RC_OK) << text;
            EXPECT_EQ(quantity, GeneralNumberText(static_cast<double>(static_cast<std::int64_t>(millionths)) / 1e6))
                << text;
        }
    }
}

TEST(GeneralNumberTextTest, PositionalFromExponentMinusFiveToFourteenScientificOtherwise) {
    struct Case {
        double value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0.0, "0"},
        {-0.0, "0"},
        {2.5, "2.5"},
        {-3, "-3"},
        {0.1 + 0.2, "0.3"},
        {0.00001, "0.00001"},
        {0.0000123, "0.0000123"},
        {0.000009999999999999999, "0.00001"},
        {0.0000099, "9.9E-6"},
        {1.5e-7, "1.5E-7"},
        {-2e-300, "-2E-300"},
        {123456789012345.0, "123456789012345"},
        {100000000000000.0, "100000000000000"},
        {999999999999999.9, "1E15"},
        {1e15, "1E15"},
        {-123456789012345678.0, "-1.23456789012346E17"},
        {1.7976931348623157e308, "1.79769313486232E308"},
    };
    for (const Case& c : cases) EXPECT_EQ(GeneralNumberText(c.value), c.text) << c.text;
}

TEST(RoundHalfEvenTest, TiesGoToTheEvenNeighbour) {
    struct Case {
        double value;
        double rounded;
    };
    const std::vector<Case> cases = {{0.5, 0},    {1.5, 2},     {2.5, 2},   {-2.5, -2},          {-3.5, -4},
                                     {2.4999, 2}, {2.5001, 3},  {-0.6, -1}, {7812.5, 7812},      {0x1p52 + 1, 0x1p52 + 1},
                                     {1e300, 1e300}, {-kInfinity, -kInfinity}};
    for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
}

}  // namespace
}  // namespace velmora
