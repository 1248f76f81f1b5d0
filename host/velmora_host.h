// Loading VELMORA (or any library) at run time and binding its exports by name, the way a
// point-of-sale host does. The system's loader stands behind DynamicLibrary, VelmoraFileName
// and DriverSuffix: velmora_host_unix.cpp (dlopen) and velmora_host_win.cpp (LoadLibrary).
#pragma once

#include <string>

#include "velmora.h"
#include "velmora_interface.h"

namespace velmora_host {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    explicit DynamicLibrary(const std::string& path) { Open(path); }
    ~DynamicLibrary() { Close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // path is the file's full name (with extension); false when it does not load.
    bool Open(const std::string& path);
    void Close() noexcept;
    bool IsOpen() const noexcept { return handle_ != nullptr; }
    void* Symbol(const char* name) const noexcept;
    const std::string& Error() const noexcept { return error_; }

    template <typename Function>
    bool Bind(Function& function, const char* name) const noexcept {
        function = reinterpret_cast<Function>(Symbol(name));
        return function != nullptr;
    }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// The exports, bound by their undecorated names: one member per export of the interface table.
struct VelmoraExports {
#define VELMORA_EXPORT_MEMBER(name) decltype(&::name) name = nullptr;
    VELMORA_FOR_EACH_EXPORT(VELMORA_EXPORT_MEMBER)
#undef VELMORA_EXPORT_MEMBER
};

// Binds every export; on failure names the first one missing in *missing.
bool BindExports(const DynamicLibrary& library, VelmoraExports& exports, std::string* missing);

// The library's file name on this platform: VELMORA.dll or libvelmora.so.
const char* VelmoraFileName() noexcept;
// The suffix that LOAD_INTERFACE adds to a driver name: ".dll" or ".so".
const char* DriverSuffix() noexcept;

}  // namespace velmora_host
