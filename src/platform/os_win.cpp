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

}  // namespace

LibraryHandle LoadDriverLibrary(std::string_view name) {
    const std::wstring fileName = AnsiToWide(std::string(name) + ".dll");
    return LoadLibraryW(fileName.c_str());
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
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : static_cast<FileHandle>(file);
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
