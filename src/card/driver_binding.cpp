#include "card/driver_binding.h"

#include "platform/platform.h"

namespace velmora {
namespace {

struct DriverEntryPoints {
    VelmoraDriverValueFn swVersion = nullptr;
    VelmoraDriverValueFn hwVersion = nullptr;
    VelmoraStartCardFn startCard = nullptr;
    VelmoraCardApduFn cardApdu = nullptr;
    VelmoraDriverValueFn setApplHandle = nullptr;
    VelmoraDriverValueFn setDebugMode = nullptr;
};

constinit platform::LibraryHandle driverLibrary = nullptr;
constinit DriverEntryPoints entryPoints;
constinit bool driverLoaded = false;

template <typename Function>
Function Lookup(platform::LibraryHandle library, const char* name) {
    return reinterpret_cast<Function>(platform::FindEntryPoint(library, name));
}

}  // namespace

ResultCode LoadInterface(std::string_view name) {
    // An earlier library stays loaded: its code may still be referenced by the host.
    driverLibrary = platform::LoadDriverLibrary(name);
    if (driverLibrary == nullptr) return RC_DRIVER_LOAD_FAILED;
    entryPoints.swVersion = Lookup<VelmoraDriverValueFn>(driverLibrary, "SW_VERSION");
    entryPoints.hwVersion = Lookup<VelmoraDriverValueFn>(driverLibrary, "HW_VERSION");
    entryPoints.startCard = Lookup<VelmoraStartCardFn>(driverLibrary, "START_CARD");
    entryPoints.cardApdu = Lookup<VelmoraCardApduFn>(driverLibrary, "CARD_APDU");
    entryPoints.setApplHandle = Lookup<VelmoraDriverValueFn>(driverLibrary, "SET_APPL_HANDLE");
    entryPoints.setDebugMode = Lookup<VelmoraDriverValueFn>(driverLibrary, "SET_DEBUG_MODE");
    driverLoaded = true;
    return RC_OK;
}

ResultCode ForwardToDriver(DriverValueEntry entry, std::int32_t value) {
    VelmoraDriverValueFn function = nullptr;
    switch (entry) {
        case DriverValueEntry::SwVersion: function = entryPoints.swVersion; break;
        case DriverValueEntry::HwVersion: function = entryPoints.hwVersion; break;
        case DriverValueEntry::SetApplHandle: function = entryPoints.setApplHandle; break;
        case DriverValueEntry::SetDebugMode: function = entryPoints.setDebugMode; break;
    }
    if (function == nullptr) return RC_NOT_AVAILABLE;
    return function(value);
}

bool DriverLoaded() noexcept { return driverLoaded; }
VelmoraStartCardFn StartCardEntryPoint() noexcept { return entryPoints.startCard; }
VelmoraCardApduFn CardApduEntryPoint() noexcept { return entryPoints.cardApdu; }

void ReleaseDriverLibrary(bool processTerminating) noexcept {
    if (driverLibrary != nullptr && !processTerminating) platform::FreeDriverLibrary(driverLibrary);
    driverLibrary = nullptr;
    entryPoints = {};
}

}  // namespace velmora
