// The journal's file on Windows: never through a reparse point.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "journal_file.h"

namespace velmora_cli {
namespace {

// Reads the file's bytes exactly as stored; a path that cannot be opened gives an empty text
// rather than an exception.
std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(JournalOnWindows, ASymbolicLinkIsRefusedAndItsTargetLeftAlone) {
    // The process id in the folder name keeps concurrent runs apart, and the remove_all before
    // creating it clears whatever an interrupted earlier run left behind.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmora-journal-link-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string target = (folder / "target.jsonl").string();
    const std::string link = (folder / "link.jsonl").string();
    std::ofstream(target, std::ios::binary) << "kept\n";
    CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesA(link.c_str());
    // The link's own attributes decide whether a reparse point really exists, because the creation
    // call's return value is never checked; without one the test has nothing to prove and is
    // skipped.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "this system made no symbolic link (wine reports success and makes none)";
    }
    try {
        // Constructing the journal on the link must throw a JournalOpenFailure that reports a
        // refusal and names the reason.
        JournalFile journal(link);
        ADD_FAILURE() << "a symbolic link was taken as a journal";
    } catch (const JournalOpenFailure& failure) {
        EXPECT_TRUE(failure.Refused());
        EXPECT_THAT(failure.what(), ::testing::HasSubstr("reparse point"));
    }
    // The target still holds its original bytes, so the refused open wrote nothing through the
    // link.
    EXPECT_EQ(FileText(target), "kept\n");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmora_cli
