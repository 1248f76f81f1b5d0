#include "card/driver_binding.h"

namespace velmora {
namespace {

template <typename Function>
Function Lookup(platform::LibraryHandle library, const char* name) {
    return reinterpret_cast<Function>(platform::FindEntryPoint(library, name));
}

}  // namespace

ResultCode LoadInterface(DriverBinding& driver, std::string_view name) {
    driver.library = platform::LoadDriverLibrary(name);
    if (driver.library == nullptr) return RC_DRIVER_LOAD_FAILED;
    driver.swVersion = Lookup<VelmoraDriverValueFn>(driver.library, "SW_VERSION");
    driver.hwVersion = Lookup<VelmoraDriverValueFn>(driver.library, "HW_VERSION");
    driver.startCard = Lookup<VelmoraStartCardFn>(driver.library, "START_CARD");
    driver.cardApdu = Lookup<VelmoraCardApduFn>(driver.library, "CARD_APDU");
    driver.setApplHandle = Lookup<VelmoraDriverValueFn>(driver.library, "SET_APPL_HANDLE");
    driver.setDebugMode = Lookup<VelmoraDriverValueFn>(driver.library, "SET_DEBUG_MODE");
    driver.loaded = true;
    return RC_OK;
}

ResultCode ForwardToDriver(const DriverBinding& driver, DriverValueEntry entry, std::int32_t value) {
    VelmoraDriverValueFn function = nullptr;
    switch (entry) {
        case DriverValueEntry::SwVersion: function = driver.swVersion; break;
        case DriverValueEntry::HwVersion: function = driver.hwVersion; break;
        case DriverValueEntry::SetApplHandle: function = driver.setApplHandle; break;
        case DriverValueEntry::SetDebugMode: function = driver.setDebugMode; break;
    }
    if (function == nullptr) return RC_NOT_AVAILABLE;
    return function(value);
}

}  // namespace velmora
