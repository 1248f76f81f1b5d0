// A reader driver in front of the fake one: it forwards every entry point and tells the test
// program when a call enters and leaves the driver, so that the test fails only the library's
// own allocations, never the driver's.
#include <dlfcn.h>

#include <cstdint>

#include "velmora.h"

#define PAUSING_EXPORT extern "C" __attribute__((visibility("default")))

using PauseFn = void (*)(int inDriver);

namespace {

struct ForwardedDriver {
    VelmoraDriverValueFn swVersion = nullptr;
    VelmoraDriverValueFn hwVersion = nullptr;
    VelmoraDriverValueFn setApplHandle = nullptr;
    VelmoraDriverValueFn setDebugMode = nullptr;
    VelmoraStartCardFn startCard = nullptr;
    VelmoraCardApduFn cardApdu = nullptr;
    PauseFn pause = nullptr;
};

ForwardedDriver forwarded;

class InsideDriver {
public:
    InsideDriver() { forwarded.pause(1); }
    ~InsideDriver() { forwarded.pause(0); }
    InsideDriver(const InsideDriver&) = delete;
    InsideDriver& operator=(const InsideDriver&) = delete;
};

template <typename Function>
bool Bind(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace

// Forwards to the driver library at path from now on; 0 when it and its six entry points load.
PAUSING_EXPORT int32_t PAUSING_ATTACH(const char* path, PauseFn pause) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr || pause == nullptr) return 1;
    forwarded.pause = pause;
    const bool bound = Bind(library, forwarded.swVersion, "SW_VERSION") &&
                       Bind(library, forwarded.hwVersion, "HW_VERSION") &&
                       Bind(library, forwarded.setApplHandle, "SET_APPL_HANDLE") &&
                       Bind(library, forwarded.setDebugMode, "SET_DEBUG_MODE") &&
                       Bind(library, forwarded.startCard, "START_CARD") && Bind(library, forwarded.cardApdu, "CARD_APDU");
    return bound ? 0 : 2;
}

PAUSING_EXPORT int32_t VELMORA_CALL SW_VERSION(int32_t value) {
    InsideDriver inside;
    return forwarded.swVersion(value);
}
PAUSING_EXPORT int32_t VELMORA_CALL HW_VERSION(int32_t value) {
    InsideDriver inside;
    return forwarded.hwVersion(value);
}
PAUSING_EXPORT int32_t VELMORA_CALL SET_APPL_HANDLE(int32_t value) {
    InsideDriver inside;
    return forwarded.setApplHandle(value);
}
PAUSING_EXPORT int32_t VELMORA_CALL SET_DEBUG_MODE(int32_t value) {
    InsideDriver inside;
    return forwarded.setDebugMode(value);
}
PAUSING_EXPORT int32_t VELMORA_CALL START_CARD(void) {
    InsideDriver inside;
    return forwarded.startCard();
}
PAUSING_EXPORT int32_t VELMORA_CALL CARD_APDU(const char* command, const char** response, int32_t* extra) {
    InsideDriver inside;
    return forwarded.cardApdu(command, response, extra);
}
