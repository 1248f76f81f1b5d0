#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace velmora::platform {

namespace {

std::wstring AnsiToWide(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string WideToAnsi(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<size_t>(length - 1));
    return text;
}

std::string LocaleText(LCTYPE item, const char* fallback) {
    wchar_t buffer[16] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer, 16) == 0) return fallback;
    return WideToAnsi(buffer);
}

// The folder of this library (VELMORA.dll) with its trailing separator; empty when unknown.
std::wstring OwnFolder() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&OwnFolder), &self)) {
        return {};
    }
    constexpr DWORD kLongestPath = 32768;
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= kLongestPath) return {};
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return {};
    path.resize(separator + 1);
    return path;
}

// The absolute form of a path; empty when it has none.
std::wstring AbsolutePath(const std::wstring& path) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return {};
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return {};
    full.resize(written);
    return full;
}

// A file from a folder, with the driver's own libraries found beside it.
HMODULE LoadFromFolder(const std::wstring& absolutePath) {
    if (absolutePath.empty()) return nullptr;
    return LoadLibraryExW(absolutePath.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

LibraryHandle LoadDriverLibrary(std::string_view name) {
    const std::wstring fileName = AnsiToWide(std::string(name) + ".dll");
    if (fileName.find_first_of(L"\\/:") != std::wstring::npos) return LoadFromFolder(AbsolutePath(fileName));
    // A bare name: beside this library, then the program's folder and System32; never the
    // current folder or PATH, where anyone may have planted a library of that name. The
    // host's own search settings are not changed.
    const std::wstring ownFolder = OwnFolder();
    if (!ownFolder.empty()) {
        if (const HMODULE beside = LoadFromFolder(ownFolder + fileName); beside != nullptr) return beside;
    }
    return LoadLibraryExW(fileName.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* FindEntryPoint(LibraryHandle library, const char* entryPointName) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), entryPointName));
}

void FreeDriverLibrary(LibraryHandle library) noexcept { FreeLibrary(static_cast<HMODULE>(library)); }

namespace {

// Slim reader/writer locks need no initialisation call and no cleanup.
SRWLOCK libraryLock = SRWLOCK_INIT;

}  // namespace

void LockLibrary() noexcept { AcquireSRWLockExclusive(&libraryLock); }

void UnlockLibrary() noexcept { ReleaseSRWLockExclusive(&libraryLock); }

std::uintptr_t CurrentThreadId() noexcept { return GetCurrentThreadId(); }

FileHandle OpenFileNamedByVariable(const char* variable) noexcept {
    // The path in wide characters: any name the user's system allows.
    std::wstring name(variable, variable + std::char_traits<char>::length(variable));
    const DWORD length = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (length <= 1) return nullptr;
    std::wstring path(length, L'\0');
    if (GetEnvironmentVariableW(name.c_str(), path.data(), length) + 1 != length) return nullptr;
    path.resize(length - 1);
    // A reparse point (a link) is opened as itself, never followed, and then refused.
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // Only a file on a disk: never a pipe, a device or a console.
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(file);
        return nullptr;
    }
    return static_cast<FileHandle>(file);
}

void AppendToFile(FileHandle file, std::string_view bytes) noexcept {
    DWORD written = 0;
    WriteFile(static_cast<HANDLE>(file), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void CloseFile(FileHandle file) noexcept { CloseHandle(static_cast<HANDLE>(file)); }

std::string TraceLinePrefix() {
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ pid %lu tid %lu", utc.wYear, utc.wMonth,
                  utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds,
                  static_cast<unsigned long>(GetCurrentProcessId()), static_cast<unsigned long>(GetCurrentThreadId()));
    return text;
}

NumberFormat ReadUserNumberFormat() {
    NumberFormat format;
    format.decimalSeparator = LocaleText(LOCALE_SDECIMAL, ".");
    format.thousandsSeparator = LocaleText(LOCALE_STHOUSAND, ",");
    return format;
}

}  // namespace velmora::platform
