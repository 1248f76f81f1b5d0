// A reader driver for tests that stands between the library and a real driver (the module
// emulator): it forwards every call, and on one planned CARD_APDU it can replace the result
// after the command was executed, fail the command without forwarding it, and stop there
// until the test lets it go on. Set by the environment, read at every call:
//   PROXY_DRIVER_TARGET    the driver's file to forward to (default: qorsim beside the proxy)
//   PROXY_DRIVER_AT        N: the plan applies to the N-th CARD_APDU since the proxy loaded
//   PROXY_DRIVER_RESULT    the result returned for it, with an empty answer (unset: the
//                          driver's own result and answer)
//   PROXY_DRIVER_BEFORE    "1": the plan acts before the command is forwarded; with a RESULT
//                          the command is never forwarded (the module never sees it)
//   PROXY_DRIVER_REACHED   a file descriptor (Windows: an inherited handle) that receives one
//                          byte when the N-th command has been executed (with BEFORE: reached)
//   PROXY_DRIVER_CONTINUE  one that the proxy then reads a byte from (or its end) before it
//                          goes on
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "proxy_system.h"
#include "velmora.h"

#ifdef _WIN32
#define PROXY_EXPORT extern "C" __declspec(dllexport)
#else
#define PROXY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Returned by an entry point when the driver behind the proxy cannot be loaded.
constexpr std::int32_t kNoTarget = 1;

struct Target {
    bool loaded = false;
    VelmoraDriverValueFn swVersion = nullptr;
    VelmoraDriverValueFn hwVersion = nullptr;
    VelmoraStartCardFn startCard = nullptr;
    VelmoraCardApduFn cardApdu = nullptr;
    VelmoraDriverValueFn setApplHandle = nullptr;
    VelmoraDriverValueFn setDebugMode = nullptr;
};

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

template <typename Function>
void Bind(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(proxy_driver::FindEntry(library, name));
}

Target LoadTarget() {
    std::string path = Setting("PROXY_DRIVER_TARGET");
    if (path.empty()) path = proxy_driver::OwnFolder() + "qorsim" + proxy_driver::DriverSuffix();
    std::string error;
    void* library = proxy_driver::LoadDriver(path, &error);
    Target target;
    if (library == nullptr) {
        std::fprintf(stderr, "proxyreader: cannot load %s: %s\n", path.c_str(), error.c_str());
        return target;
    }
    Bind(library, target.swVersion, "SW_VERSION");
    Bind(library, target.hwVersion, "HW_VERSION");
    Bind(library, target.startCard, "START_CARD");
    Bind(library, target.cardApdu, "CARD_APDU");
    Bind(library, target.setApplHandle, "SET_APPL_HANDLE");
    Bind(library, target.setDebugMode, "SET_DEBUG_MODE");
    target.loaded = target.swVersion && target.hwVersion && target.startCard && target.cardApdu &&
                    target.setApplHandle && target.setDebugMode;
    if (!target.loaded) std::fprintf(stderr, "proxyreader: %s lacks a reader driver's entry points\n", path.c_str());
    return target;
}

// Loaded once, on the first call; the library makes one driver call at a time.
const Target& TheTarget() {
    static const Target target = LoadTarget();
    return target;
}

bool ParseNumber(const std::string& text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && end != text.c_str() && *end == '\0';
}

std::uint64_t commandsSeen = 0;
const char* const kEmptyAnswer = "";

}  // namespace

PROXY_EXPORT std::int32_t VELMORA_CALL SW_VERSION(std::int32_t value) {
    return TheTarget().loaded ? TheTarget().swVersion(value) : kNoTarget;
}

PROXY_EXPORT std::int32_t VELMORA_CALL HW_VERSION(std::int32_t value) {
    return TheTarget().loaded ? TheTarget().hwVersion(value) : kNoTarget;
}

PROXY_EXPORT std::int32_t VELMORA_CALL SET_APPL_HANDLE(std::int32_t value) {
    return TheTarget().loaded ? TheTarget().setApplHandle(value) : kNoTarget;
}

PROXY_EXPORT std::int32_t VELMORA_CALL SET_DEBUG_MODE(std::int32_t value) {
    return TheTarget().loaded ? TheTarget().setDebugMode(value) : kNoTarget;
}

PROXY_EXPORT std::int32_t VELMORA_CALL START_CARD(void) {
    return TheTarget().loaded ? TheTarget().startCard() : kNoTarget;
}

PROXY_EXPORT std::int32_t VELMORA_CALL CARD_APDU(const char* command, const char** response, std::int32_t* extra) {
    if (response != nullptr) *response = kEmptyAnswer;
    const Target& target = TheTarget();
    if (!target.loaded) return kNoTarget;
    const std::uint64_t call = ++commandsSeen;
    long long planned = 0;
    if (!ParseNumber(Setting("PROXY_DRIVER_AT"), planned) || planned <= 0 ||
        static_cast<std::uint64_t>(planned) != call) {
        return target.cardApdu(command, response, extra);
    }
    long long replacement = 0;
    const bool replaces = ParseNumber(Setting("PROXY_DRIVER_RESULT"), replacement);
    const bool before = Setting("PROXY_DRIVER_BEFORE") == "1";
    std::int32_t result = 0;
    if (!before) result = target.cardApdu(command, response, extra);
    proxy_driver::SignalReachedAndWait(Setting("PROXY_DRIVER_REACHED"), Setting("PROXY_DRIVER_CONTINUE"));
    if (before && !replaces) return target.cardApdu(command, response, extra);
    if (!replaces) return result;
    if (response != nullptr) *response = kEmptyAnswer;
    return static_cast<std::int32_t>(replacement);
}
