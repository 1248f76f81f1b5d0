#include "files.h"

#include <filesystem>

namespace velmora_cli {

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
