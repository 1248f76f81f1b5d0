// The host's loader on Windows: LoadLibrary and GetProcAddress.
#include <windows.h>

#include "velmora_host.h"

namespace velmora_host {

bool DynamicLibrary::Open(const std::string& path) {
    Close();
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle_ == nullptr) error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return handle_ != nullptr;
}

void DynamicLibrary::Close() noexcept {
    if (handle_ == nullptr) return;
    FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const noexcept {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

const char* VelmoraFileName() noexcept { return "VELMORA.dll"; }

const char* DriverSuffix() noexcept { return ".dll"; }

}  // namespace velmora_host
