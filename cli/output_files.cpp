#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "usage_error.h"

namespace velmora_cli {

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
    if (file < 0) {
        const int failure = errno;
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        const std::string folder = parent.empty() ? std::string(".") : parent.string();
        std::error_code error;
        if (failure == ENOENT && !std::filesystem::exists(folder, error)) return "its folder " + folder + " does not exist";
        return std::strerror(failure);
    }
    close(file);
    unlink(path.c_str());
    return std::nullopt;
}

void RequireWritable(const std::string& option, const std::string& path) {
    if (const auto reason = WhyNotWritable(path)) {
        throw UsageError("--" + option + " " + path + " cannot be written (" + *reason +
                         "); nothing was signed");
    }
}

}  // namespace velmora_cli
