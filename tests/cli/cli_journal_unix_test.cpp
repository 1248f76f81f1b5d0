// The journal shared by processes on Linux: an append cut short by a full disk takes back its
// own bytes and never another process's line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "journal.h"
#include "journal_file.h"

namespace velmora_cli {
namespace {

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One byte through a pipe, in one direction.
class Signal {
public:
    Signal() {
        if (pipe(ends_) != 0) ADD_FAILURE() << "pipe";
    }
    ~Signal() {
        close(ends_[0]);
        close(ends_[1]);
    }
    void Give() const {
        while (write(ends_[1], "x", 1) < 0 && errno == EINTR) {
        }
    }
    bool Take() const {
        char byte = 0;
        ssize_t got = 0;
        while ((got = read(ends_[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        return got == 1;
    }

private:
    int ends_[2] = {-1, -1};
};

int ExitStatusOf(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(JournalBetweenProcesses, AnAppendCutShortTakesBackOnlyItsOwnBytes) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmora-journal-processes-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "sales.jsonl").string();
    const std::string first = "{\"first\":1}\n";
    const std::string other = "{\"other\":2}\n";
    {
        JournalFile journal(path);
        AppendJournalLine(journal, first);
    }

    Signal opened, go;
    // The cut one: opens the journal, waits while the other process appends, then appends
    // under a file size limit that lets 10 of its bytes in.
    const pid_t cut = fork();
    ASSERT_GE(cut, 0);
    if (cut == 0) {
        int status = 3;
        try {
            JournalFile journal(path);
            opened.Give();
            if (!go.Take()) _exit(4);
            signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG instead
            const rlim_t limit = static_cast<rlim_t>(journal.Size() + 10);
            const rlimit fileSize{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(5);
            try {
                AppendJournalLine(journal, "{\"cut\":\"" + std::string(200, 'c') + "\"}\n");
                status = 1;  // the limit did not bind
            } catch (const std::runtime_error& error) {
                status = std::string(error.what()).find("File too large") != std::string::npos ? 0 : 2;
            }
        } catch (...) {
        }
        _exit(status);
    }
    ASSERT_TRUE(opened.Take());
    const pid_t appender = fork();
    ASSERT_GE(appender, 0);
    if (appender == 0) {
        try {
            JournalFile journal(path);
            AppendJournalLine(journal, other);
            _exit(0);
        } catch (...) {
            _exit(1);
        }
    }
    EXPECT_EQ(ExitStatusOf(appender), 0);
    go.Give();
    EXPECT_EQ(ExitStatusOf(cut), 0) << "1: the limit did not bind, 2: another failure";
    EXPECT_EQ(FileText(path), first + other) << "the other process's flushed line survives, the cut bytes do not";
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmora_cli
