#include "state_store.h"

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>

#include "windows_text.h"

namespace qorsim {
namespace {

std::optional<std::string> EnvironmentVariable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size <= 1) return std::nullopt;  // unset or empty
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size) return std::nullopt;
    value.resize(length);
    return Narrow(value);
}

std::optional<std::string> LocalApplicationData() {
    if (auto variable = EnvironmentVariable(L"LOCALAPPDATA")) return variable;
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    std::optional<std::string> path;
    if (SUCCEEDED(result) && folder != nullptr) path = Narrow(folder);
    CoTaskMemFree(folder);
    return path;
}

// Six letters and digits that differ from call to call and process to process; a name
// already taken is met by CREATE_NEW and another is tried.
std::string TemporaryName() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static LONG calls = 0;
    unsigned long long seed = GetTickCount64() * 0x9E3779B97F4A7C15ULL ^
                              static_cast<unsigned long long>(GetCurrentProcessId()) << 20 ^
                              static_cast<unsigned long long>(InterlockedIncrement(&calls)) * 0xBF58476D1CE4E5B9ULL;
    std::string name;
    for (int i = 0; i < 6; ++i) {
        name.push_back(kAlphabet[seed % 62]);
        seed /= 62;
    }
    return name;
}

bool WriteAll(HANDLE file, const std::string& content) {
    std::size_t written = 0;
    while (written < content.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - written, 1u << 20));
        DWORD count = 0;
        if (!WriteFile(file, content.data() + written, chunk, &count, nullptr) || count == 0) return false;
        written += count;
    }
    return true;
}

}  // namespace

std::optional<std::string> StateDirectory() {
    if (auto home = EnvironmentVariable(L"QORSIM_HOME")) return home;
    auto local = LocalApplicationData();
    if (!local) return std::nullopt;
    return FilePath(*local, "qorsim");
}

bool EnsureDirectory(const std::string& path) {
    if (path.empty()) return false;
    const std::wstring wide = Widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos && separator > 0) {
        const std::string parent = path.substr(0, separator);
        // "C:" and a root need no creating.
        if (parent.back() != ':' && !EnsureDirectory(parent)) return false;
    }
    return CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// The folder's access control list decides who may write there.
bool IsPrivateDirectory(const std::string&, std::string&) { return true; }

// The attributes of the name itself: a link's, not its target's.
bool EntryExists(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::optional<std::string> ReadRegularFile(const std::string& path) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which the attributes then refuse.
    const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    bool failed = false;
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
            failed = true;
            break;
        }
        if (count == 0) break;
        content.append(buffer, count);
    }
    CloseHandle(file);
    if (failed) return std::nullopt;
    return content;
}

bool WriteFileAtomically(const std::string& path, const std::string& content) {
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = Widen(path + "." + TemporaryName());
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = WriteAll(file, content) && FlushFileBuffers(file);
    const bool closed = CloseHandle(file);
    // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
    if (!written || !closed ||
        !MoveFileExW(temporary.c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

void RemoveLeftTemporaryFiles(const std::string& directory, const std::vector<std::string>& targets) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(Widen(FilePath(directory, "*")).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = Narrow(entry.cFileName);
        for (const std::string& target : targets) {
            if (IsTemporaryFileOf(name, target)) DeleteFileW(Widen(FilePath(directory, name)).c_str());
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

}  // namespace qorsim
