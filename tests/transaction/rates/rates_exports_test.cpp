// QOR_SET_USS, QOR_ADD_ITEM and QOR_RESET_ITEMS as a host calls them, each test with a
// freshly loaded library.
#include <gmock/gmock.h>

#include <cstdlib>
#include <string>

#include "support/module_answers.h"
#include "platform/platform.h"
#include "support/library_fixture.h"

namespace velmora_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RatesExportsTest : public LibraryTest {
protected:
    int32_t SetRates(const char* r1, const char* r2 = "0", const char* net = "N") {
        return api_.QOR_SET_USS(r1, r2, "0", "0", "0", "0", net);
    }
    int32_t AddItem(const char* quantity, const char* amount1 = "", const char* amount7 = "") {
        return api_.QOR_ADD_ITEM(quantity, "short", "text", "N", "N", amount1, "", "", "", "", "", amount7, "");
    }
};

TEST_F(RatesExportsTest, ResultsOfTheThreeExports) {
    EXPECT_EQ(AddItem("2", "100"), RC_OK) << "items work before any rates, with rates of 0";
    EXPECT_EQ(api_.QOR_SET_USS("2000", "1000", "1300", "0", "0", "0", "N"), RC_OK);
    EXPECT_EQ(api_.QOR_SET_USS("2000", "1000", "1300", "0", "0", "abc", "Y"), RC_BAD_RATES);
    EXPECT_EQ(api_.QOR_SET_USS("10000", "0", "0", "0", "0", "0", "Y"), RC_BAD_RATES);
    EXPECT_EQ(api_.QOR_SET_USS(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), RC_BAD_RATES)
        << "a null text is empty, and an empty rate is not a number";
    EXPECT_EQ(api_.QOR_ADD_ITEM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr),
              RC_OK);
    EXPECT_EQ(AddItem("abc"), RC_CONVERSION_FAILED);
    EXPECT_EQ(AddItem("-123456789.123456"), RC_BAD_QUANTITY);
    EXPECT_EQ(AddItem("1e13"), RC_BAD_QUANTITY);
    EXPECT_EQ(AddItem("1", "12.5"), RC_CONVERSION_FAILED);
    EXPECT_EQ(AddItem("1", "4294967296"), RC_CONVERSION_FAILED);
    EXPECT_EQ(api_.QOR_RESET_ITEMS(), RC_OK);
    EXPECT_THAT(fake_.Calls(), IsEmpty()) << "no driver is loaded, and unmarked items need none";
}

TEST_F(RatesExportsTest, AMarkedItemReadsTheModuleOnceItsGenerationIsKnown) {
    EXPECT_EQ(AddItem("1", "100", "0"), RC_OK) << "no driver: the read fails and is ignored";
    LoadFakeDriver();
    fake_.Script(kGetInformationData, RC_OK, InformationAnswer("T.2"), FAKE_ALWAYS);
    EXPECT_EQ(AddItem("1", "100", "5"), RC_OK);
    EXPECT_EQ(AddItem("1", "100", "5"), RC_OK);
    EXPECT_EQ(AddItem("1", "100"), RC_OK);
    EXPECT_THAT(fake_.Commands(), ElementsAre(kSelectQor, kGetInformationData));
}

// Under a decimal-comma locale (LC_ALL or LANG de_DE.UTF-8) the library, as loaded, reads
// rates and quantities with ",".
TEST_F(RatesExportsTest, DecimalCommaLocale) {
    const velmora::platform::NumberFormat user = velmora::platform::ReadUserNumberFormat();
    if (user.decimalSeparator != ",") {
        if (std::getenv("VELMORA_DECIMAL_COMMA_RUN") != nullptr) {
            FAIL() << "the decimal-comma run found the decimal separator \"" << user.decimalSeparator << "\"";
        }
        GTEST_SKIP() << "the user's locale has the decimal separator \"" << user.decimalSeparator
                     << "\"; run with LC_ALL=de_DE.UTF-8";
    }
    EXPECT_EQ(SetRates("1900", "770,5"), RC_OK);
    EXPECT_EQ(SetRates("1900", "770.5"), RC_BAD_RATES);
    EXPECT_EQ(SetRates("1.900"), RC_BAD_RATES);
    EXPECT_EQ(AddItem("1,5"), RC_OK);
    EXPECT_EQ(AddItem(" 2,5e1 "), RC_OK);
    EXPECT_EQ(AddItem("1.5"), RC_CONVERSION_FAILED);
    EXPECT_EQ(AddItem("1.000"), RC_CONVERSION_FAILED);
}

}  // namespace
}  // namespace velmora_test
