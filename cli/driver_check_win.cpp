// Loading a driver or the library on Windows: LoadLibraryExW with the search the library
// uses (a name with a folder from that folder; a bare name beside VELMORA.dll, then in the
// program's folder and System32, never the current folder or PATH), and FormatMessage of the
// loader's error.
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "driver_check.h"
#include "system.h"

namespace velmora_cli {
namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring FolderOfModule(HMODULE module) {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return std::filesystem::path(path).parent_path().wstring();
}

LoadAttempt TryLoadWide(const std::wstring& path, DWORD flags) {
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, flags);
    if (module == nullptr) return {Narrow(path), SystemErrorText(GetLastError())};
    FreeLibrary(module);
    return {Narrow(path), ""};
}

// A file from a folder, with the driver's own libraries found beside it, as the library loads it.
constexpr DWORD kFromFolder = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

}  // namespace

DriverSearch SearchDriver(const std::string& name, const void* libraryExport) {
    DriverSearch search;
    search.fileName = name + ".dll";
    const std::wstring fileName = Wide(search.fileName);
    if (name.find_first_of("\\/:") != std::string::npos) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(fileName, error);
        search.attempts.push_back(TryLoadWide(error ? fileName : absolute.wstring(), kFromFolder));
        return search;
    }
    std::vector<std::wstring> folders;
    HMODULE library = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(libraryExport), &library)) {
        folders.push_back(FolderOfModule(library));
    }
    folders.push_back(FolderOfModule(nullptr));
    std::wstring system(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    if (length > 0 && length < system.size()) folders.push_back(system.substr(0, length));
    for (const std::wstring& folder : folders) {
        const std::string narrow = Narrow(folder);
        if (folder.empty() || std::find(search.folders.begin(), search.folders.end(), narrow) != search.folders.end()) {
            continue;
        }
        search.folders.push_back(narrow);
        const std::filesystem::path path = std::filesystem::path(folder) / fileName;
        std::error_code error;
        if (std::filesystem::exists(path, error)) search.attempts.push_back(TryLoadWide(path.wstring(), kFromFolder));
    }
    return search;
}

LoadAttempt TryLoadLibrary(const std::string& path) {
    const HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) return {path, SystemErrorText(GetLastError())};
    FreeLibrary(module);
    return {path, ""};
}

}  // namespace velmora_cli
