// velmora's texts for results: every code of the interface table with its name and meaning,
// and velmora_pcsc's negative results by their PC/SC names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "result_codes.h"
#include "velmora_interface.h"

namespace {

using testing::HasSubstr;
using velmora_cli::DescribeResult;
using velmora_cli::ResultName;

TEST(ResultTexts, EveryCodeOfTheTableWithItsNameAndMeaning) {
    for (const velmora_interface::ResultCode& entry : velmora_interface::kResultCodes) {
        const std::string value = std::to_string(entry.value);
        if (entry.library) {
            EXPECT_EQ(ResultName(entry.value), entry.name);
            EXPECT_EQ(DescribeResult(entry.value), value + " (" + entry.name + "): " + entry.meaning);
        } else {
            EXPECT_EQ(ResultName(entry.value), "") << "a driver's result has no name of the library's";
            EXPECT_EQ(DescribeResult(entry.value), value + ": " + entry.meaning);
        }
    }
    EXPECT_EQ(ResultName(275), "RC_OUT_OF_MEMORY");
    EXPECT_THAT(DescribeResult(275), HasSubstr("ran out of memory"));
}

TEST(ResultTexts, VelmoraPcscResultsGoByTheirPcscNames) {
    const struct {
        int32_t code;
        const char* driver;
        const char* says;
    } cases[] = {
        {-2146435050, "velmora_pcsc",
         "-2146435050: SCARD_E_NOT_TRANSACTED (0x80100016): the command could not be exchanged with the card "
         "(a PC/SC error, passed on by the reader driver velmora_pcsc)"},
        {-2146435043, "/opt/pos/Velmora_PCSC",
         "-2146435043: SCARD_E_NO_SERVICE (0x8010001D): the PC/SC service is not running (a PC/SC error, passed on "
         "by the reader driver Velmora_PCSC)"},
        {-2146434967, "C:\\POS\\VELMORA_PCSC", "-2146434967: SCARD_W_REMOVED_CARD (0x80100069): the card was removed"},
        {-2146434999, "velmora_pcsc", "-2146434999: a PC/SC error without a name in velmora's table (0x80100049)"},
        // The same number from another driver is that driver's own.
        {-2146435050, "qorsim", "-2146435050: a result of the reader driver, passed on unchanged by the library"},
        {-2146435050, "velmora_pcsc_test", "-2146435050: a result of the reader driver, passed on unchanged"},
        {-2146435050, "", "-2146435050: a result of the reader driver, passed on unchanged"},
        // Its positive results are its own, or the library's codes.
        {5, "VELMORA_PCSC", "insert the card"},
        {260, "velmora_pcsc", "260 (RC_OUTPUT_BUFFER)"},
        {1, "Qorsim", "state folder is in use"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(DescribeResult(c.code, c.driver), HasSubstr(c.says)) << c.code << " " << c.driver;
    }
}

}  // namespace
