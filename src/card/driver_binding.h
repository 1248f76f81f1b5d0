// The card-reader driver library: loading it by name and its six entry points.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result_code.h"

namespace velmora {

enum class DriverValueEntry { SwVersion, HwVersion, SetApplHandle, SetDebugMode };

ResultCode LoadInterface(std::string_view name);
// HW_SW_VERSION, HW_TYPE, SET_APPL_HANDLE, SET_DEBUG_MODE: the driver's result, or
// RC_NOT_AVAILABLE when its entry point is absent.
ResultCode ForwardToDriver(DriverValueEntry entry, std::int32_t value);

bool DriverLoaded() noexcept;
VelmoraStartCardFn StartCardEntryPoint() noexcept;
VelmoraCardApduFn CardApduEntryPoint() noexcept;

// Frees the library loaded last. When the process is ending its libraries go with it.
void ReleaseDriverLibrary(bool processTerminating) noexcept;

}  // namespace velmora
