// The card-reader driver library: loading it by name and its six entry points.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result_code.h"
#include "platform/platform.h"

namespace velmora {

struct DriverBinding {
    // The library loaded last; earlier ones stay loaded, their code may still be in use.
    platform::LibraryHandle library = nullptr;
    VelmoraDriverValueFn swVersion = nullptr;
    VelmoraDriverValueFn hwVersion = nullptr;
    VelmoraStartCardFn startCard = nullptr;
    VelmoraCardApduFn cardApdu = nullptr;
    VelmoraDriverValueFn setApplHandle = nullptr;
    VelmoraDriverValueFn setDebugMode = nullptr;
    bool loaded = false;  // a library was loaded once; never false again
};

enum class DriverValueEntry { SwVersion, HwVersion, SetApplHandle, SetDebugMode };

ResultCode LoadInterface(DriverBinding& driver, std::string_view name);
// HW_SW_VERSION, HW_TYPE, SET_APPL_HANDLE, SET_DEBUG_MODE: the driver's result, or
// RC_NOT_AVAILABLE when its entry point is absent.
ResultCode ForwardToDriver(const DriverBinding& driver, DriverValueEntry entry, std::int32_t value);

}  // namespace velmora
