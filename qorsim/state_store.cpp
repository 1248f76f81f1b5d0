#include "state_store.h"

namespace qorsim {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// The six characters that follow "<target>." in a temporary file's name.
constexpr std::size_t kTemporaryNameLength = 6;

}  // namespace

std::string FilePath(const std::string& directory, std::string_view name) {
    std::string path = directory;
    const bool endsWithSeparator = !path.empty() && (path.back() == '/' || path.back() == kSeparator);
    if (!endsWithSeparator) path.push_back(kSeparator);
    path.append(name);
    return path;
}

bool IsTemporaryFileOf(std::string_view name, std::string_view target) {
    if (name.size() != target.size() + 1 + kTemporaryNameLength || !name.starts_with(target) ||
        name[target.size()] != '.') {
        return false;
    }
    for (char c : name.substr(target.size() + 1)) {
        const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) return false;
    }
    return true;
}

}  // namespace qorsim
