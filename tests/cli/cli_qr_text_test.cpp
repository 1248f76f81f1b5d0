// The builds without a QR encoder (Windows): the receipt's QR text printed, no PNG.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "command_line.h"
#include "receipt_qr.h"
#include "usage_error.h"

namespace velmora_cli {
namespace {

using ::testing::HasSubstr;

TEST(ReceiptQr, ThisBuildPrintsTheQrTextAndRefusesAPng) {
    EXPECT_THAT(UsageText(), HasSubstr("This build draws no QR code and writes no PNG (--qr-png is refused)"));
    EXPECT_THAT(UsageText(), HasSubstr("without libqrencode and libpng"));
    EXPECT_THAT(CommandUsageText("sale"), HasSubstr("This build draws no QR code"));
    EXPECT_THAT(CommandUsageText("info"), ::testing::Not(HasSubstr("QR code")));
    EXPECT_THROW(CheckQrRequest({true, false, false, "receipt.png", true}), UsageError);
    EXPECT_NO_THROW(CheckQrRequest({true, false, false, "", true}));
    std::ostringstream screen;
    EXPECT_TRUE(ShowReceiptQr("zQQg", {true, false, false, "", true}, screen).empty());
    EXPECT_EQ(screen.str(), "\nQR text of the receipt (4 characters; this build draws no QR code):\nzQQg\n");
    std::ostringstream records;
    ShowReceiptQr("zQQg", {false, false, false, "", false}, records);
    EXPECT_EQ(records.str(), "") << "not in the records or JSON";
}

}  // namespace
}  // namespace velmora_cli
