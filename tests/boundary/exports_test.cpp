// The exports as a host sees them: loading drivers, the pass-through calls, QOR_DEACTIVATE
// and the output size.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/library_fixture.h"

namespace velmora_test {
namespace {

using ::testing::ElementsAre;

class ExportsTest : public LibraryTest {};

TEST_F(ExportsTest, PassThroughCallsNeedALoadedDriver) {
    EXPECT_EQ(api_.HW_SW_VERSION(5), RC_NOT_AVAILABLE);
    EXPECT_EQ(api_.HW_TYPE(5), RC_NOT_AVAILABLE);
    EXPECT_EQ(api_.SET_APPL_HANDLE(5), RC_NOT_AVAILABLE);
    EXPECT_EQ(api_.SET_DEBUG_MODE(5), RC_NOT_AVAILABLE);
    EXPECT_TRUE(fake_.Calls().empty());
}

TEST_F(ExportsTest, PassThroughCallsReachTheirEntryPointsUnchanged) {
    LoadFakeDriver();
    EXPECT_EQ(api_.HW_SW_VERSION(5), 1005);
    EXPECT_EQ(api_.HW_TYPE(-7), 1000 - 7);
    EXPECT_EQ(api_.SET_APPL_HANDLE(0x12345678), 1000 + 0x12345678);
    EXPECT_EQ(api_.SET_DEBUG_MODE(1), 1001);
    EXPECT_THAT(fake_.Calls(), ElementsAre("SW_VERSION 5", "HW_VERSION -7", "SET_APPL_HANDLE 305419896",
                                           "SET_DEBUG_MODE 1"));
    for (int32_t driverResult : {0, 257, 259, -1}) {
        fake_.SetValueResult(driverResult);
        EXPECT_EQ(api_.HW_SW_VERSION(9), driverResult) << "the driver's result has no meaning of ours";
    }
}

TEST_F(ExportsTest, DriverNamesAreUsedUnchanged) {
    const std::string suffix = velmora_host::DriverSuffix();
    EXPECT_EQ(api_.LOAD_INTERFACE(DriverName("fakereader" + suffix).c_str()), RC_DRIVER_LOAD_FAILED)
        << "the suffix is added even to a name that has one";
    EXPECT_EQ(api_.LOAD_INTERFACE(DriverName("FAKEREADER_MISSING").c_str()), RC_DRIVER_LOAD_FAILED);
    EXPECT_EQ(api_.LOAD_INTERFACE(""), RC_DRIVER_LOAD_FAILED);
    EXPECT_EQ(api_.LOAD_INTERFACE(nullptr), RC_DRIVER_LOAD_FAILED);
    EXPECT_EQ(api_.HW_SW_VERSION(1), RC_NOT_AVAILABLE) << "failed loads leave no driver behind";
}

#ifdef _WIN32
// The host's name is in the ANSI code page; the library turns it into the wide form that
// the Windows loader takes, so a driver whose file name has a non-ASCII letter loads.
TEST_F(ExportsTest, DriverNamesAreConvertedFromTheAnsiCodePage) {
    wchar_t program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::wstring folder(program);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    const std::wstring wideName = L"fakereader_\u00e9";
    ASSERT_TRUE(CopyFileW((folder + L"fakereader2.dll").c_str(), (folder + wideName + L".dll").c_str(), FALSE));
    char ansiName[64] = {};
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, wideName.c_str(), -1, ansiName, sizeof ansiName, nullptr, nullptr), 0);
    ASSERT_NE(std::string(ansiName), "fakereader_?") << "the ANSI code page has no e with acute";
    EXPECT_EQ(api_.LOAD_INTERFACE(ansiName), RC_OK);
    EXPECT_EQ(api_.HW_SW_VERSION(5), 2005);
}
#endif

TEST_F(ExportsTest, ADriverWithoutEntryPointsStillLoads) {
    ASSERT_EQ(api_.LOAD_INTERFACE(DriverName("fakereader_apdu_only").c_str()), RC_OK);
    EXPECT_EQ(api_.HW_TYPE(1), RC_NOT_AVAILABLE);
    EXPECT_EQ(api_.HW_SW_VERSION(1), RC_NOT_AVAILABLE);
    EXPECT_EQ(api_.SET_APPL_HANDLE(1), RC_NOT_AVAILABLE);
    EXPECT_EQ(api_.SET_DEBUG_MODE(1), RC_NOT_AVAILABLE);
}

TEST_F(ExportsTest, ASecondDriverReplacesTheEntryPointsAndTheFirstStaysLoaded) {
    ASSERT_EQ(api_.LOAD_INTERFACE(DriverName("fakereader2").c_str()), RC_OK);
    EXPECT_EQ(api_.HW_SW_VERSION(5), 2005);
    LoadFakeDriver();
    EXPECT_EQ(api_.HW_SW_VERSION(5), 1005);
    EXPECT_TRUE(IsDriverLoaded("fakereader2"));

    EXPECT_EQ(api_.LOAD_INTERFACE(DriverName("no_such_driver").c_str()), RC_DRIVER_LOAD_FAILED);
    EXPECT_EQ(api_.HW_SW_VERSION(6), 1006) << "a failed load keeps the earlier entry points";
}

TEST_F(ExportsTest, UnloadFreesTheDriverLoadedLast) {
    ASSERT_EQ(api_.LOAD_INTERFACE(DriverName("fakereader2").c_str()), RC_OK);
    ASSERT_EQ(api_.LOAD_INTERFACE(DriverName("fakereader_apdu_only").c_str()), RC_OK);
    ASSERT_TRUE(IsDriverLoaded("fakereader_apdu_only"));
    library_.Close();
    EXPECT_FALSE(IsDriverLoaded("fakereader_apdu_only"));
    EXPECT_TRUE(IsDriverLoaded("fakereader2")) << "earlier drivers are never freed";
}

TEST_F(ExportsTest, AReloadedLibraryStartsWithoutADriver) {
    LoadFakeDriver();
    ReloadLibrary();
    EXPECT_EQ(api_.HW_SW_VERSION(5), RC_NOT_AVAILABLE);
}

TEST_F(ExportsTest, DeactivateOnlyEmptiesTheBuffer) {
    LoadFakeDriver();
    EXPECT_EQ(api_.QOR_DEACTIVATE(1, 2, 3, 4, 5, Output()), RC_NOT_AVAILABLE);
    EXPECT_EQ(buffer_[0], '\0');
    EXPECT_EQ(buffer_[1], '\x7f');
    EXPECT_EQ(api_.QOR_DEACTIVATE(0, 0, 0, 0, 0, nullptr), RC_NOT_AVAILABLE);
    EXPECT_TRUE(fake_.Calls().empty());
}

TEST_F(ExportsTest, OutputSizeZeroKeepsEveryByteOfTheBuffer) {
    EXPECT_EQ(api_.SET_OUTPUT_SIZE(0), RC_OK);
    EXPECT_EQ(api_.QOR_DEACTIVATE(0, 0, 0, 0, 0, Output()), RC_NOT_AVAILABLE);
    EXPECT_EQ(buffer_[0], '\x7f');
}

TEST_F(ExportsTest, ItemExportsLeaveTheBufferAlone) {
    EXPECT_EQ(api_.QOR_RESET_ITEMS(), RC_OK);
    EXPECT_EQ(buffer_[0], '\x7f');
}

}  // namespace
}  // namespace velmora_test
