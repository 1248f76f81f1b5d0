#include "velmora_host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace velmora_host {

bool DynamicLibrary::Open(const std::string& path) {
    Close();
#ifdef _WIN32
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle_ == nullptr) error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) error_ = dlerror();
#endif
    return handle_ != nullptr;
}

void DynamicLibrary::Close() noexcept {
    if (handle_ == nullptr) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const noexcept {
    if (handle_ == nullptr) return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

bool BindExports(const DynamicLibrary& library, VelmoraExports& exports, std::string* missing) {
#define VELMORA_BIND(name)                                  \
    if (!library.Bind(exports.name, #name)) {               \
        if (missing != nullptr) *missing = #name;           \
        return false;                                       \
    }
    VELMORA_BIND(QOR_DEACTIVATE)
    VELMORA_BIND(QOR_ACTIVATE)
    VELMORA_BIND(QOR_REPORT_SPAN)
    VELMORA_BIND(QOR_REPORT)
    VELMORA_BIND(QOR_CERTIFICATE)
    VELMORA_BIND(QOR_RESET_ITEMS)
    VELMORA_BIND(QOR_TRANSACTION)
    VELMORA_BIND(QOR_SET_USS)
    VELMORA_BIND(QOR_ADD_ITEM)
    VELMORA_BIND(QOR_BOOKED_MONTHS)
    VELMORA_BIND(QOR_INFORMATION)
    VELMORA_BIND(SET_DEBUG_MODE)
    VELMORA_BIND(SET_APPL_HANDLE)
    VELMORA_BIND(HW_TYPE)
    VELMORA_BIND(HW_SW_VERSION)
    VELMORA_BIND(LOAD_INTERFACE)
    VELMORA_BIND(SET_OUTPUT_SIZE)
#undef VELMORA_BIND
    return true;
}

const char* VelmoraFileName() noexcept {
#ifdef _WIN32
    return "VELMORA.dll";
#else
    return "libvelmora.so";
#endif
}

const char* DriverSuffix() noexcept {
#ifdef _WIN32
    return ".dll";
#else
    return ".so";
#endif
}

}  // namespace velmora_host
