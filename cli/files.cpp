#include "files.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <filesystem>

namespace velmora_cli {

#ifdef _WIN32
std::string SystemErrorText(SystemErrorCode error) {
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof text, nullptr);
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}
#else
std::string SystemErrorText(SystemErrorCode error) { return std::strerror(error); }
#endif

std::string FolderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string CreationFailureText(const std::string& path, SystemErrorCode error) {
    const std::string folder = FolderOf(path);
    std::error_code failure;
    if (!std::filesystem::exists(folder, failure) && !failure) return "its folder " + folder + " does not exist";
    return SystemErrorText(error);
}

}  // namespace velmora_cli
