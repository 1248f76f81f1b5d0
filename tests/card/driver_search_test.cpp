// Where LOAD_INTERFACE looks for a driver given by name alone: beside the library (on Linux
// through its RUNPATH), never in the current folder, where anyone may plant a library of that
// name. A name with a folder loads from that folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/library_fixture.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// fakereader2 answers HW_SW_VERSION(v) with 2000 + v, fakereader with 1000 + v.
constexpr int32_t kBesideIdentity = 2005;
constexpr int32_t kPlantedIdentity = 1005;

class DriverSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("velmora-driver-search-" + std::string(::testing::UnitTest::GetInstance()
                                                                                    ->current_test_info()
                                                                                    ->name()));
        fs::remove_all(root_);
        const fs::path programs = ProgramFolder();
        const fs::path libraryFolder = root_ / "library";
        // Linux: the library's RUNPATH is $ORIGIN/velmora; Windows: its own folder.
        const fs::path besideFolder = kWindows ? libraryFolder : libraryFolder / "velmora";
        const fs::path currentFolder = root_ / "current";
        fs::create_directories(besideFolder);
        fs::create_directories(currentFolder);
        const std::string suffix = velmora_host::DriverSuffix();
        fs::copy_file(programs / velmora_host::VelmoraFileName(), libraryFolder / velmora_host::VelmoraFileName());
        fs::copy_file(programs / ("fakereader2" + suffix), besideFolder / ("besidereader" + suffix));
        fs::copy_file(programs / ("fakereader" + suffix), currentFolder / ("plantedreader" + suffix));

        // The library from a folder of its own, not the program's; the current folder holds
        // the planted driver.
        libraryPath_ = (libraryFolder / velmora_host::VelmoraFileName()).string();
        ReloadLibrary();
        earlierFolder_ = fs::current_path();
        fs::current_path(currentFolder);
    }
    // A fresh library; unloading the last one freed the driver it loaded (one load each).
    void ReloadLibrary() {
        library_.Close();
        ASSERT_TRUE(library_.Open(libraryPath_)) << library_.Error();
        ASSERT_TRUE(velmora_host::BindExports(library_, api_, nullptr));
    }
    void TearDown() override {
        fs::current_path(earlierFolder_);
        library_.Close();  // frees the driver it loaded last
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path root_;
    std::string libraryPath_;
    fs::path earlierFolder_;
    velmora_host::DynamicLibrary library_;
    velmora_host::VelmoraExports api_;
};

TEST_F(DriverSearchTest, ABareNameLoadsTheDriverBesideTheLibrary) {
#ifdef VELMORA_DLOPEN_INTERCEPTED
    GTEST_SKIP() << "the sanitizers call dlopen from their runtime, so the library's RUNPATH does not apply";
#endif
    ASSERT_EQ(api_.LOAD_INTERFACE("besidereader"), RC_OK);
    EXPECT_EQ(api_.HW_SW_VERSION(5), kBesideIdentity);
}

TEST_F(DriverSearchTest, ABareNameNeverLoadsFromTheCurrentFolder) {
    EXPECT_EQ(api_.LOAD_INTERFACE("plantedreader"), RC_DRIVER_LOAD_FAILED);
    EXPECT_EQ(api_.HW_SW_VERSION(5), RC_NOT_AVAILABLE) << "no driver is loaded";
}

TEST_F(DriverSearchTest, ANameWithAFolderLoadsFromThatFolder) {
    const std::string absolute = (root_ / "current" / "plantedreader").string();
    for (const std::string& name : {absolute, std::string("./plantedreader"), std::string("../current/plantedreader")}) {
        SCOPED_TRACE(name);
        ReloadLibrary();
        ASSERT_EQ(api_.LOAD_INTERFACE(name.c_str()), RC_OK);
        EXPECT_EQ(api_.HW_SW_VERSION(5), kPlantedIdentity);
    }
}

// Windows takes a bare name from the program's folder when it is not beside the library;
// Linux searches the library's RUNPATH and the system's folders, not the program's.
TEST_F(DriverSearchTest, ABareNameNotBesideTheLibrary) {
    EXPECT_EQ(api_.LOAD_INTERFACE("fakereader"), kWindows ? RC_OK : RC_DRIVER_LOAD_FAILED);
}

}  // namespace
}  // namespace velmora_test
