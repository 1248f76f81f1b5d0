// Loading VELMORA (or any library) at run time and binding its exports by name, the way a
// point-of-sale host does.
#pragma once

#include <string>

#include "velmora.h"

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

// The exports, bound by their undecorated names.
struct VelmoraExports {
    decltype(&::QOR_DEACTIVATE) QOR_DEACTIVATE = nullptr;
    decltype(&::QOR_ACTIVATE) QOR_ACTIVATE = nullptr;
    decltype(&::QOR_REPORT_SPAN) QOR_REPORT_SPAN = nullptr;
    decltype(&::QOR_REPORT) QOR_REPORT = nullptr;
    decltype(&::QOR_CERTIFICATE) QOR_CERTIFICATE = nullptr;
    decltype(&::QOR_RESET_ITEMS) QOR_RESET_ITEMS = nullptr;
    decltype(&::QOR_TRANSACTION) QOR_TRANSACTION = nullptr;
    decltype(&::QOR_SET_USS) QOR_SET_USS = nullptr;
    decltype(&::QOR_ADD_ITEM) QOR_ADD_ITEM = nullptr;
    decltype(&::QOR_BOOKED_MONTHS) QOR_BOOKED_MONTHS = nullptr;
    decltype(&::QOR_INFORMATION) QOR_INFORMATION = nullptr;
    decltype(&::SET_DEBUG_MODE) SET_DEBUG_MODE = nullptr;
    decltype(&::SET_APPL_HANDLE) SET_APPL_HANDLE = nullptr;
    decltype(&::HW_TYPE) HW_TYPE = nullptr;
    decltype(&::HW_SW_VERSION) HW_SW_VERSION = nullptr;
    decltype(&::LOAD_INTERFACE) LOAD_INTERFACE = nullptr;
    decltype(&::SET_OUTPUT_SIZE) SET_OUTPUT_SIZE = nullptr;
};

// Binds every export; on failure names the first one missing in *missing.
bool BindExports(const DynamicLibrary& library, VelmoraExports& exports, std::string* missing);

// The library's file name on this platform: VELMORA.dll or libvelmora.so.
const char* VelmoraFileName() noexcept;
// The suffix that LOAD_INTERFACE adds to a driver name: ".dll" or ".so".
const char* DriverSuffix() noexcept;

}  // namespace velmora_host
