#include <windows.h>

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

NumberFormat ReadUserNumberFormat() {
    NumberFormat format;
    format.decimalSeparator = LocaleText(LOCALE_SDECIMAL, ".");
    format.thousandsSeparator = LocaleText(LOCALE_STHOUSAND, ",");
    return format;
}

}  // namespace velmora::platform
