// The system on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files.h"
#include "system.h"

namespace velmora_cli {

std::string SystemErrorText(SystemErrorCode error) { return std::strerror(static_cast<int>(error)); }

const char* FolderSeparators() { return "/"; }

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "./";
    return program.parent_path().string() + "/";
}

std::string InstalledLibraryName() { return VELMORA_LIBRARY_SONAME; }

const char* LibrarySearchNote() { return ", else the installed one"; }

std::tm LocalTime(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

void UseBinaryStandardStreams() {}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

std::optional<std::string> WhyNotWritable(const std::string& path) {
    if (path.empty()) return "no file name given";
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return "it is a folder";
        // Non-blocking: a named pipe without a reader must not stall the check.
        const int file = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file < 0) return std::strerror(errno);
        close(file);
        return std::nullopt;
    }
    if (errno != ENOENT) return std::strerror(errno);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (file < 0) return CreationFailureText(path, static_cast<SystemErrorCode>(errno));
    close(file);
    unlink(path.c_str());
    return std::nullopt;
}

std::string FileVersionOf(const std::string&) { return ""; }

}  // namespace velmora_cli
