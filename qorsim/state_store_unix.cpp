#include "state_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace qorsim {
namespace {

// mkstemp replaces these six characters with letters and digits.
constexpr std::string_view kTemporarySuffix = ".XXXXXX";

std::optional<std::string> HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::string(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

std::string ParentDirectory(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool SyncDirectory(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

}  // namespace

std::optional<std::string> StateDirectory() {
    const char* explicitHome = std::getenv("QORSIM_HOME");
    if (explicitHome != nullptr && *explicitHome != '\0') return std::string(explicitHome);
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    // The XDG rules ignore relative paths.
    if (stateHome != nullptr && stateHome[0] == '/') return std::string(stateHome) + "/qorsim";
    auto home = HomeDirectory();
    if (!home) return std::nullopt;
    return *home + "/.local/state/qorsim";
}

bool EnsureDirectory(const std::string& path) {
    if (path.empty()) return false;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const std::string parent = ParentDirectory(path);
    if (parent != path && !EnsureDirectory(parent)) return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool IsPrivateDirectory(const std::string& path, std::string& problem) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        problem = "the state folder " + path + " is not a folder";
        return false;
    }
    if (info.st_uid != geteuid()) {
        problem = "the state folder " + path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
        return false;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        problem = "the state folder " + path + " can be written by others (mode " + mode + "; chmod go-w it)";
        return false;
    }
    return true;
}

bool EntryExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> ReadRegularFile(const std::string& path) {
    // O_NONBLOCK: a FIFO in the file's place must not hold the card's start.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            close(fd);
            return std::nullopt;
        }
        if (count == 0) break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    close(fd);
    return content;
}

bool WriteFileAtomically(const std::string& path, const std::string& content) {
    std::string temporary = path + std::string(kTemporarySuffix);
    // mkstemp creates the file with mode 0600 whatever the umask.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size() &&
                         std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the directory.
    SyncDirectory(ParentDirectory(path));
    return true;
}

void RemoveLeftTemporaryFiles(const std::string& directory, const std::vector<std::string>& targets) {
    DIR* folder = opendir(directory.c_str());
    if (folder == nullptr) return;
    bool removed = false;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        for (const std::string& target : targets) {
            if (IsTemporaryFileOf(name, target) && unlinkat(dirfd(folder), entry->d_name, 0) == 0) removed = true;
        }
    }
    closedir(folder);
    if (removed) SyncDirectory(directory);
}

}  // namespace qorsim
