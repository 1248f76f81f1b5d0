// Several processes on one state folder: the first to start the card holds the folder until
// it unloads the emulator or ends, and every other process is refused meanwhile.
#include <gmock/gmock.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <memory>

#include "qorsim/emulator_fixture.h"

namespace qorsim_test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::UnorderedElementsAreArray;

// The fixture's sale head and one item group as bytes, used as the data of every TRANSACTION
// command here.
const Bytes kSale = HexBytes(kHead + kGroup1);

// qorsim_test_process with the emulator loaded, on this folder.
std::unique_ptr<ChildProcess> DriverProcess(const std::string& folder) {
    // Start and load failures are recorded as non-fatal, so the process is returned either way.
    auto process = std::make_unique<ChildProcess>();
    EXPECT_TRUE(process->Start("driver", folder));
    EXPECT_EQ(process->Ask("load"), "ok");
    return process;
}

// The three ways the first process stops holding the folder.
enum class LetGo { kExits, kIsKilled, kUnloadsTheEmulator };

struct LetGoCase {
    const char* name;
    LetGo how;
};

class FolderHolderTest : public EmulatorTest, public ::testing::WithParamInterface<LetGoCase> {};

// The second process turns on debug before trying to start, and its stderr must carry the refusal
// message checked at the end. The first process keeps a working card while the second is refused.
// After the first lets go, the second starts. In the unload case, the first then reloads and is
// itself refused.
TEST_P(FolderHolderTest, ASecondProcessIsRefusedUntilTheFirstLetsGo) {
    auto first = DriverProcess(home_);
    ASSERT_EQ(first->Ask("start"), "0");
    ASSERT_EQ(first->Ask("select"), "0");
    auto second = DriverProcess(home_);
    ASSERT_EQ(second->Ask("debug"), "0");
    EXPECT_EQ(second->Ask("start"), "1");
    EXPECT_EQ(second->Ask("select"), "4") << "no card without the folder";
    EXPECT_EQ(first->Ask("select"), "0") << "the refusal leaves the first process its card";

    switch (GetParam().how) {
        case LetGo::kExits: EXPECT_EQ(first->Finish(), 0); break;
        case LetGo::kIsKilled: first->Kill(); break;
        case LetGo::kUnloadsTheEmulator: ASSERT_EQ(first->Ask("unload"), "ok"); break;
    }
    EXPECT_EQ(second->Ask("start"), "0");
    EXPECT_EQ(second->Ask("select"), "0");
    if (GetParam().how == LetGo::kUnloadsTheEmulator) {
        ASSERT_EQ(first->Ask("load"), "ok");
        EXPECT_EQ(first->Ask("start"), "1") << "the second process holds the folder now";
        EXPECT_EQ(first->Finish(), 0);
    }
    EXPECT_EQ(second->Finish(), 0);
    EXPECT_THAT(second->Errors(), HasSubstr("START_CARD -> 1: the state folder " + home_ + " is in use by another process"));
}

INSTANTIATE_TEST_SUITE_P(Ways, FolderHolderTest,
                         ::testing::Values(LetGoCase{"Exits", LetGo::kExits}, LetGoCase{"IsKilled", LetGo::kIsKilled},
                                           LetGoCase{"UnloadsTheEmulator", LetGo::kUnloadsTheEmulator}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Repeated starts in one process keep the folder, and two sales bring the counter to 2. Only
// Unload frees the folder, after which this process's reload is refused.
TEST_F(EmulatorTest, AProcessKeepsItsFolderAcrossStartsUntilItUnloadsTheEmulator) {
    emulator_.PowerAndSelect();
    emulator_.PowerAndSelect();
    emulator_.Ok(TransactionCommand(kSale));
    auto other = DriverProcess(home_);
    EXPECT_EQ(other->Ask("start"), "1");
    emulator_.PowerAndSelect();
    emulator_.Ok(TransactionCommand(kSale));
    EXPECT_EQ(TransactionCounter(), 2u);
    EXPECT_EQ(other->Ask("start"), "1");

    emulator_.Unload();
    EXPECT_EQ(other->Ask("start"), "0") << "unloading the emulator lets go of the folder";
    ASSERT_TRUE(emulator_.Load());
    EXPECT_EQ(emulator_.StartCard(), 1);
}

// Starting on the second folder frees the first one, and a trailing slash still names the folder
// this process holds.
TEST_F(EmulatorTest, AStartOnAnotherFolderLetsGoOfTheFirst) {
    const std::string first = home_ + "/first";
    const std::string second = home_ + "/second";
    environment_.Set("QORSIM_HOME", first);
    ASSERT_EQ(emulator_.StartCard(), 0);
    environment_.Set("QORSIM_HOME", second);
    emulator_.PowerAndSelect();
    auto onFirst = DriverProcess(first);
    auto onSecond = DriverProcess(second);
    EXPECT_EQ(onFirst->Ask("start"), "0");
    EXPECT_EQ(onSecond->Ask("start"), "1");

    environment_.Set("QORSIM_HOME", second + "/");  // the same folder, spelled otherwise
    emulator_.PowerAndSelect();
    EXPECT_EQ(onSecond->Ask("start"), "1");
}

#ifndef _WIN32
TEST_F(EmulatorTest, AForkedChildHasNeitherTheCardNorTheFolder) {
    emulator_.PowerAndSelect();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A copy of this test process: only the emulator is called, and _exit skips the rest.
        const bool hadCard = emulator_.Send(kSelectApplication).result != 4;
        const bool tookFolder = emulator_.StartCard() != 1;
        _exit((hadCard ? 1 : 0) | (tookFolder ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the child could send to the parent's card";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the child took the parent's folder";

    EXPECT_EQ(emulator_.Send(kSelectApplication).result, 0);
    emulator_.Ok(TransactionCommand(kSale));
    EXPECT_EQ(DriverProcess(home_)->Ask("start"), "1") << "the child's exit let go of the parent's folder";
}
#endif

TEST_F(EmulatorTest, AStartRemovesWhatKilledWritersLeftOnceItHoldsTheFolder) {
    ASSERT_EQ(emulator_.StartCard(), 0);
    emulator_.Unload();
    // The names a file written beside the state, the key and the certificate gets.
    const std::vector<std::string> leftByKilledWriters = {"state.a1B2c3", kKeyFile + std::string(".XyZ789"),
                                                          "certificate.der.000000"};
    const std::vector<std::string> otherFiles = {"state.old",   "state.a1B2c",  "state.a1B2c3d", "state.a1-2c3",
                                                 "notes.a1B2c3", "lock.a1B2c3", "xstate.a1B2c3"};
    std::vector<std::string> moduleFiles = FileNames(home_);
    ASSERT_THAT(moduleFiles, UnorderedElementsAreArray({"lock", kKeyFile, "certificate.der", "state"}));
    auto holder = DriverProcess(home_);
    ASSERT_EQ(holder->Ask("start"), "0");
    for (const auto* names : {&leftByKilledWriters, &otherFiles}) {
        for (const std::string& name : *names) std::ofstream(home_ + "/" + name) << "partial";
    }
    ASSERT_TRUE(emulator_.Load());
    EXPECT_EQ(emulator_.StartCard(), 1);
    EXPECT_THAT(FileNames(home_), IsSupersetOf(leftByKilledWriters)) << "a refused start removes nothing";

    EXPECT_EQ(holder->Finish(), 0);
    EXPECT_EQ(emulator_.StartCard(), 0);
    std::vector<std::string> expected = moduleFiles;
    expected.insert(expected.end(), otherFiles.begin(), otherFiles.end());
    EXPECT_THAT(FileNames(home_), UnorderedElementsAreArray(expected));
}

}  // namespace
}  // namespace qorsim_test
