// The trace file as the library opens it at load: created owner-only, never through a
// symbolic link, never a file others can change, and never a FIFO that could hold up the
// load. A file it refuses gets no trace at all.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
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

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Loads the library with VELMORA_TRACE naming path, makes one call that the trace would show,
// and unloads it again. Returns the call's result.
int32_t CallWithTrace(const fs::path& path) {
    setenv("VELMORA_TRACE", path.c_str(), 1);
    velmora_host::DynamicLibrary library;
    const bool opened = library.Open(BinaryFolder() + velmora_host::VelmoraFileName());
    unsetenv("VELMORA_TRACE");
    if (!opened) return -1;
    velmora_host::VelmoraExports api;
    if (!velmora_host::BindExports(library, api, nullptr)) return -1;
    return api.QOR_RESET_ITEMS();
}

class TraceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("velmora-trace-file-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

constexpr const char* kTracedCall = "QOR_RESET_ITEMS() = 0";

TEST_F(TraceFileTest, ANewTraceIsReadableByItsOwnerOnly) {
    const fs::path trace = folder_ / "new.log";
    // With no mask the mode is the library's own choice.
    const mode_t mask = umask(0);
    const int32_t result = CallWithTrace(trace);
    umask(mask);
    ASSERT_EQ(result, RC_OK);

    struct stat info {};
    ASSERT_EQ(lstat(trace.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_THAT(Contents(trace), ::testing::HasSubstr(kTracedCall));
}

// The descriptor as the library keeps it: appending, blocking again after the open, and not
// handed to programs the host starts.
TEST_F(TraceFileTest, TheTraceIsKeptOpenForAppendingAndClosedOnExec) {
    const fs::path trace = folder_ / "flags.log";
    setenv("VELMORA_TRACE", trace.c_str(), 1);
    velmora_host::DynamicLibrary library;
    ASSERT_TRUE(library.Open(BinaryFolder() + velmora_host::VelmoraFileName())) << library.Error();
    unsetenv("VELMORA_TRACE");

    std::string flags;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) != trace) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            if (line.starts_with("flags:")) flags = line.substr(6);
        }
    }
    ASSERT_FALSE(flags.empty()) << "no descriptor of the library's names the trace";
    const unsigned long value = std::stoul(flags, nullptr, 8);
    EXPECT_NE(value & O_APPEND, 0u);
    EXPECT_NE(value & O_CLOEXEC, 0u);
    EXPECT_EQ(value & O_NONBLOCK, 0u);
}

TEST_F(TraceFileTest, ExistingFilesAreAppendedToOnlyWhenNoOneElseCanWriteThem) {
    const struct {
        mode_t mode;
        bool traced;
    } cases[] = {{0600, true}, {0644, true}, {0620, false}, {0602, false}, {0666, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        const fs::path trace = folder_ / ("mode-" + std::to_string(c.mode) + ".log");
        WriteFile(trace, "earlier line\n");
        ASSERT_EQ(chmod(trace.c_str(), c.mode), 0);
        ASSERT_EQ(CallWithTrace(trace), RC_OK);
        const std::string text = Contents(trace);
        EXPECT_TRUE(text.starts_with("earlier line\n")) << text;
        if (c.traced) {
            EXPECT_THAT(text, ::testing::HasSubstr(kTracedCall));
        } else {
            EXPECT_EQ(text, "earlier line\n");
        }
        struct stat info {};
        ASSERT_EQ(stat(trace.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode) << "the mode is left as it was";
    }
}

TEST_F(TraceFileTest, ASymbolicLinkIsNotFollowed) {
    const fs::path target = folder_ / "target.log";
    WriteFile(target, "someone else's file\n");
    for (const fs::path& link : {folder_ / "link.log", folder_ / "dangling.log"}) {
        SCOPED_TRACE(link.filename().string());
        const fs::path pointsTo = link.filename() == "link.log" ? target : folder_ / "missing.log";
        fs::create_symlink(pointsTo, link);
        ASSERT_EQ(CallWithTrace(link), RC_OK);
        EXPECT_EQ(Contents(target), "someone else's file\n");
        EXPECT_FALSE(fs::exists(folder_ / "missing.log")) << "nothing created through the link";
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

TEST_F(TraceFileTest, AFileOfAnotherUserGetsNoTrace) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path trace = folder_ / "other.log";
    WriteFile(trace, "");
    ASSERT_EQ(chmod(trace.c_str(), 0600), 0);
    ASSERT_EQ(chown(trace.c_str(), 65534, 65534), 0);
    ASSERT_EQ(CallWithTrace(trace), RC_OK);
    EXPECT_EQ(Contents(trace), "");
}

// A FIFO with no reader: opening it to write would wait for one, and with it the load. The
// load runs in a child that a watchdog ends, so that a fault shows as a failure, not a hang.
TEST_F(TraceFileTest, AFifoWithoutAReaderDoesNotHoldUpTheLoad) {
    const fs::path fifo = folder_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);  // the watchdog: SIGALRM ends a child that hangs
        _exit(CallWithTrace(fifo) == RC_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the load hung until signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(TraceFileTest, AFifoWithAReaderGetsNoTrace) {
    const fs::path fifo = folder_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(CallWithTrace(fifo), RC_OK);
    char byte = 0;
    // Nothing to read; once the library let go of its end, read() gives 0 (no writer) or
    // EAGAIN (never opened).
    const ssize_t got = read(reader, &byte, 1);
    EXPECT_TRUE(got == 0 || (got < 0 && errno == EAGAIN)) << "the library wrote into the FIFO";
    close(reader);
}

}  // namespace
}  // namespace velmora_test
