// The trace file on Windows: only a file on a disk takes the trace, never through a reparse
// point (a symbolic link) that someone planted where the trace should be.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/library_fixture.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Loads the library with VELMORA_TRACE naming path and makes one call that the trace shows.
void CallWithTrace(const fs::path& path) {
    _putenv_s("VELMORA_TRACE", path.string().c_str());
    velmora_host::DynamicLibrary library;
    const bool opened = library.Open(ProgramFolder() + velmora_host::VelmoraFileName());
    _putenv_s("VELMORA_TRACE", "");
    ASSERT_TRUE(opened) << library.Error();
    velmora_host::VelmoraExports api;
    ASSERT_TRUE(velmora_host::BindExports(library, api, nullptr));
    EXPECT_EQ(api.QOR_RESET_ITEMS(), RC_OK);
}

class TraceFileWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velmora-trace-file-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
};

TEST_F(TraceFileWindowsTest, AFileTakesTheTrace) {
    const fs::path trace = folder_ / "trace.log";
    CallWithTrace(trace);
    EXPECT_NE(Contents(trace).find("QOR_RESET_ITEMS() = 0"), std::string::npos);
}

TEST_F(TraceFileWindowsTest, ASymbolicLinkIsNotFollowed) {
    const fs::path target = folder_ / "target.log";
    const fs::path link = folder_ / "link.log";
    std::ofstream(target, std::ios::binary) << "someone else's file\n";
    constexpr DWORD kWithoutAdministrator = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(), kWithoutAdministrator);
    const DWORD attributes = GetFileAttributesW(link.wstring().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        // wine 8 reports success but makes no link.
        GTEST_SKIP() << "this system made no symbolic link";
    }
    CallWithTrace(link);
    EXPECT_EQ(Contents(target), "someone else's file\n");
}

}  // namespace
}  // namespace velmora_test
