/*
 * Implements the same system needs on Windows with LoadLibraryW, GetProcAddress and inherited
 * handles. Paths cross the API as UTF-16 and come back as UTF-8, through Wide and Narrow. The
 * handshake writes one byte to the reached handle, then blocks reading one byte from the continue
 * handle.
 */
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "proxy_system.h"

namespace proxy_driver {
namespace {

HANDLE InheritedHandle(const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // Zero, an empty text or trailing characters yield nullptr, which skips that half of the
    // handshake.
    if (text.empty() || end == text.c_str() || *end != '\0' || value == 0) return nullptr;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

std::wstring Wide(const std::string& text) {
    // With -1 as the input length, the first call counts the terminating NUL; a text "ab" gives 3.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return L"";
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    // Drops that counted terminator from the string's length.
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

std::string Narrow(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return "";
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(length - 1));
    // As in Wide, the length included the NUL, which is cut off here.
    return narrow;
}

}  // namespace

const char* DriverSuffix() { return ".dll"; }

std::string OwnFolder() {
    HMODULE self = nullptr;
    // FROM_ADDRESS finds the module holding OwnFolder, the proxy DLL itself; UNCHANGED_REFCOUNT
    // takes no reference, so nothing has to be freed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&OwnFolder), &self)) {
        return "";
    }
    // 32768 wide characters covers the longest extended-length path.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    // A length equal to the buffer means the name was truncated, so no folder is reported.
    if (length == 0 || length >= path.size()) return "";
    path.resize(length);
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? ".\\" : Narrow(path.substr(0, separator + 1));
}

void* LoadDriver(const std::string& path, std::string* error) {
    HMODULE library = LoadLibraryW(Wide(path).c_str());
    if (library == nullptr && error != nullptr) *error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* FindEntry(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void SignalReachedAndWait(const std::string& reached, const std::string& continueAt) {
    DWORD count = 0;
    // The write's result is not checked; only a nonzero handle is used.
    if (const HANDLE out = InheritedHandle(reached)) WriteFile(out, "R", 1, &count, nullptr);
    if (const HANDLE in = InheritedHandle(continueAt)) {
        char byte = 0;
        ReadFile(in, &byte, 1, &count, nullptr);
    }
}

}  // namespace proxy_driver
