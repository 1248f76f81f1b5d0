#include "output_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "files.h"
#include "usage_error.h"

namespace velmora_cli {

#ifdef _WIN32
std::optional<std::string> WhyNotWritable(const std::string& path) {
    if (path.empty()) return "no file name given";
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder";
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return SystemErrorText(GetLastError());
        CloseHandle(file);
        return std::nullopt;
    }
    // A new file, removed again when its handle closes.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return CreationFailureText(path, GetLastError());
    CloseHandle(file);
    return std::nullopt;
}
#else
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
    if (file < 0) return CreationFailureText(path, errno);
    close(file);
    unlink(path.c_str());
    return std::nullopt;
}
#endif

void RequireWritable(const std::string& option, const std::string& path) {
    if (const auto reason = WhyNotWritable(path)) {
        throw UsageError("--" + option + " " + path + " cannot be written (" + *reason +
                         "); nothing was signed");
    }
}

}  // namespace velmora_cli
