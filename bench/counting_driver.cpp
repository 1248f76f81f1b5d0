// A reader driver for the end-to-end benchmark: it passes every call on to a real driver
// (qorsim, velmora_pcsc) and counts the commands the library sends, so that the benchmark
// can tell how many card commands one operation takes.
#include <atomic>
#include <cstdint>
#include <string>

#include "velmora.h"
#include "velmora_host.h"

#define COUNTING_EXPORT __attribute__((visibility("default")))

namespace {

struct Target {
    VelmoraDriverValueFn swVersion = nullptr;
    VelmoraDriverValueFn hwVersion = nullptr;
    VelmoraDriverValueFn setApplHandle = nullptr;
    VelmoraDriverValueFn setDebugMode = nullptr;
    VelmoraStartCardFn startCard = nullptr;
    VelmoraCardApduFn cardApdu = nullptr;
};

Target& TheTarget() {
    static Target target;
    return target;
}

velmora_host::DynamicLibrary& TargetLibrary() {
    static velmora_host::DynamicLibrary library;
    return library;
}

std::atomic<std::int64_t> commands{0};
std::atomic<std::int64_t> cardStarts{0};

// What a driver answers when it lacks an entry point: nothing useful, never a crash.
constexpr std::int32_t kNoTarget = -1;

}  // namespace

extern "C" {

// Loads the driver `path` (its file name, suffix included) that every call goes to from now
// on; 0, or 1 when it does not load or lacks one of the six entry points.
COUNTING_EXPORT int32_t COUNTING_USE_DRIVER(const char* path) {
    Target& target = TheTarget();
    velmora_host::DynamicLibrary& library = TargetLibrary();
    target = {};
    library.Close();
    if (path == nullptr || !library.Open(path)) return 1;
    const bool bound = library.Bind(target.swVersion, "SW_VERSION") && library.Bind(target.hwVersion, "HW_VERSION") &&
                       library.Bind(target.setApplHandle, "SET_APPL_HANDLE") &&
                       library.Bind(target.setDebugMode, "SET_DEBUG_MODE") &&
                       library.Bind(target.startCard, "START_CARD") && library.Bind(target.cardApdu, "CARD_APDU");
    if (!bound) target = {};
    return bound ? 0 : 1;
}

// CARD_APDU calls and START_CARD calls since the process began.
COUNTING_EXPORT int64_t COUNTING_COMMANDS(void) { return commands.load(); }
COUNTING_EXPORT int64_t COUNTING_CARD_STARTS(void) { return cardStarts.load(); }

COUNTING_EXPORT int32_t VELMORA_CALL SW_VERSION(int32_t value) {
    return TheTarget().swVersion != nullptr ? TheTarget().swVersion(value) : kNoTarget;
}
COUNTING_EXPORT int32_t VELMORA_CALL HW_VERSION(int32_t value) {
    return TheTarget().hwVersion != nullptr ? TheTarget().hwVersion(value) : kNoTarget;
}
COUNTING_EXPORT int32_t VELMORA_CALL SET_APPL_HANDLE(int32_t value) {
    return TheTarget().setApplHandle != nullptr ? TheTarget().setApplHandle(value) : kNoTarget;
}
COUNTING_EXPORT int32_t VELMORA_CALL SET_DEBUG_MODE(int32_t value) {
    return TheTarget().setDebugMode != nullptr ? TheTarget().setDebugMode(value) : kNoTarget;
}

COUNTING_EXPORT int32_t VELMORA_CALL START_CARD(void) {
    ++cardStarts;
    return TheTarget().startCard != nullptr ? TheTarget().startCard() : kNoTarget;
}

COUNTING_EXPORT int32_t VELMORA_CALL CARD_APDU(const char* command, const char** response, int32_t* extra) {
    ++commands;
    static const char kNoAnswer[] = "";
    if (TheTarget().cardApdu == nullptr) {
        if (response != nullptr) *response = kNoAnswer;
        return kNoTarget;
    }
    return TheTarget().cardApdu(command, response, extra);
}

}  // extern "C"
