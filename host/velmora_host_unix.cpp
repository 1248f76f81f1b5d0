// The host's loader on Linux: dlopen.
#include <dlfcn.h>

#include "velmora_host.h"

namespace velmora_host {

bool DynamicLibrary::Open(const std::string& path) {
    Close();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) error_ = dlerror();
    return handle_ != nullptr;
}

void DynamicLibrary::Close() noexcept {
    if (handle_ == nullptr) return;
    dlclose(handle_);
    handle_ = nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const noexcept {
    if (handle_ == nullptr) return nullptr;
    return dlsym(handle_, name);
}

const char* VelmoraFileName() noexcept { return "libvelmora.so"; }

const char* DriverSuffix() noexcept { return ".so"; }

}  // namespace velmora_host
