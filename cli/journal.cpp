#include "journal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "files.h"

namespace velmora_cli {
namespace {

std::string UtcText(std::time_t time) {
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &time);
#else
    gmtime_r(&time, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::runtime_error Failure(const std::string& what, const std::string& path, SystemErrorCode error) {
    return std::runtime_error("cannot " + what + " the journal " + path + ": " + SystemErrorText(error));
}

}  // namespace

std::string JournalLine(const JournalEntry& entry) {
    nlohmann::ordered_json line;
    line["time"] = UtcText(entry.time);
    line["driver"] = entry.driver;
    line["result"] = entry.result;
    if (entry.result != 0) {
        line["export"] = entry.failedExport;
        line["counted"] = entry.counted ? nlohmann::ordered_json(*entry.counted) : nlohmann::ordered_json(nullptr);
    }
    line["records"] = RecordsToJsonArray(entry.records);
    // Texts that are not UTF-8 are made so by RecordsToJsonArray; the driver name is replaced.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

#ifdef _WIN32
void AppendToJournal(const std::string& path, const std::string& line) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw Failure("open", path, GetLastError());
    LARGE_INTEGER before{};
    const bool sized = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &before) != 0;
    size_t written = 0;
    while (written < line.size()) {
        DWORD count = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(line.size() - written, 1 << 20));
        if (!WriteFile(file, line.data() + written, chunk, &count, nullptr) || count == 0) {
            const DWORD error = GetLastError();
            // Take back a part of the line, so that the next line does not continue it.
            if (written > 0 && sized && SetFilePointerEx(file, before, nullptr, FILE_BEGIN)) SetEndOfFile(file);
            CloseHandle(file);
            throw Failure("append to", path, error);
        }
        written += count;
    }
    // Devices such as NUL keep nothing and have nothing to flush.
    if (GetFileType(file) == FILE_TYPE_DISK && !FlushFileBuffers(file)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        throw Failure("flush", path, error);
    }
    if (!CloseHandle(file)) throw Failure("close", path, GetLastError());
}
#else
void AppendToJournal(const std::string& path, const std::string& line) {
    const bool existed = access(path.c_str(), F_OK) == 0;
    const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (file < 0) throw Failure("open", path, errno);
    struct stat before {};
    const bool sized = fstat(file, &before) == 0 && S_ISREG(before.st_mode);
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t count = write(file, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            // Take back a part of the line, so that the next line does not continue it.
            if (written > 0 && sized) {
                [[maybe_unused]] const int truncated = ftruncate(file, before.st_size);
            }
            close(file);
            throw Failure("append to", path, error);
        }
        written += static_cast<size_t>(count);
    }
    if (fsync(file) != 0 && errno != EINVAL) {  // EINVAL: a device such as /dev/null keeps nothing
        const int error = errno;
        close(file);
        throw Failure("flush", path, error);
    }
    if (close(file) != 0) throw Failure("close", path, errno);
    if (!existed) {
        // The new file's name lives in its folder: flush that too.
        const int directory = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0) throw Failure("flush the folder of", path, errno);
        const int result = fsync(directory);
        const int error = errno;
        close(directory);
        if (result != 0 && error != EINVAL) throw Failure("flush the folder of", path, error);
    }
}
#endif

}  // namespace velmora_cli
