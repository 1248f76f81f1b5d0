// The built driver as the library and a host load it: the six entry points and what they
// answer without a card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/library_fixture.h"
#include "velmora_version.h"

namespace velmora_test {
namespace {

class PcscDriverLibraryTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        const std::string path = DriverName("velmora_pcsc") + velmora_host::DriverSuffix();
        ASSERT_TRUE(driver_.Open(path)) << driver_.Error();
        ASSERT_TRUE(driver_.Bind(startCard_, "START_CARD"));
        ASSERT_TRUE(driver_.Bind(cardApdu_, "CARD_APDU"));
    }

    velmora_host::DynamicLibrary driver_;
    VelmoraStartCardFn startCard_ = nullptr;
    VelmoraCardApduFn cardApdu_ = nullptr;
};

TEST_F(PcscDriverLibraryTest, TheLibraryLoadsItAndPassesTheValueCallsThrough) {
    ASSERT_EQ(api_.LOAD_INTERFACE(DriverName("velmora_pcsc").c_str()), RC_OK);
    // The project version, major * 10000 + minor * 100 + patch.
    EXPECT_EQ(api_.HW_SW_VERSION(0), VELMORA_VERSION_MAJOR * 10000 + VELMORA_VERSION_MINOR * 100 + VELMORA_VERSION_PATCH);
    EXPECT_EQ(api_.HW_TYPE(7), 0);
    EXPECT_EQ(api_.SET_APPL_HANDLE(0x1234), 0);
    EXPECT_EQ(api_.SET_DEBUG_MODE(0), 0);
}

TEST_F(PcscDriverLibraryTest, CardApduAlwaysLeavesAReadableAnswer) {
    const char earlier[] = "earlier";
    const char* response = earlier;
    int32_t extra = 0;
    EXPECT_EQ(cardApdu_("00 A4 04 0", &response, &extra), 7) << "half a byte";
    ASSERT_NE(response, nullptr);
    EXPECT_STREQ(response, "");
    response = earlier;
    EXPECT_EQ(cardApdu_("00 A4 04 0C", &response, &extra), 4) << "no card started";
    ASSERT_NE(response, nullptr);
    EXPECT_STREQ(response, "");
    EXPECT_EQ(cardApdu_(nullptr, nullptr, nullptr), 7);
}

#ifndef _WIN32
TEST_F(PcscDriverLibraryTest, WithoutAPcscServiceStartCardSaysSo) {
    // pcsc-lite looks for pcscd at the socket named here (read once per process).
    const std::string socket = BinaryFolder() + "no-pcscd-here.comm";
    ASSERT_EQ(setenv("PCSCLITE_CSOCK_NAME", socket.c_str(), 1), 0);
    EXPECT_EQ(startCard_(), 1);
    ASSERT_EQ(api_.LOAD_INTERFACE(DriverName("velmora_pcsc").c_str()), RC_OK);
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), 1) << "the library hands START_CARD's result on";
}
#endif

}  // namespace
}  // namespace velmora_test
