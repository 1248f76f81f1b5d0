// The six entry points of a reader driver, with the emulated module behind them.
#include <cstdio>
#include <string>

#include "activation_mask.h"
#include "apdu.h"
#include "card.h"
#include "driver_lock.h"
#include "settings.h"
#include "status_words.h"
#include "velmora.h"

#ifdef _WIN32
// Undecorated names, also for stdcall on i686: the DLL is linked with --kill-at.
#define QORSIM_EXPORT extern "C" __declspec(dllexport)
#else
#define QORSIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// START_CARD's result when the module's files or the settings are unusable.
constexpr std::int32_t kStartFailed = 1;
// CARD_APDU's results for a card that was reset or is no longer there.
constexpr std::int32_t kCardReset = 3;
constexpr std::int32_t kCardRemoved = 4;

// The project version as major * 10000 + minor * 100 + patch.
constexpr std::int32_t kEmulatorVersion = VELMORA_VERSION_NUMBER;

struct Driver {
    velmora_drivers::DriverLock lock;
    qorsim::EmulatedCard card;
    std::string response;  // valid until the next CARD_APDU
    bool debug = false;
    std::uint64_t commandsReceived = 0;
    std::int32_t applicationHandle = 0;
};

Driver& TheDriver() {
    static Driver driver;
    return driver;
}

void Trace(const Driver& driver, const std::string& line) {
    if (driver.debug) std::fprintf(stderr, "qorsim: %s\n", line.c_str());
}

// Acts out a fault planned before the command reaches the card: 0 for none, else the
// driver's result.
std::int32_t FaultBeforeExecution(Driver& driver, const qorsim::CommandFault& fault) {
    switch (fault.kind) {
        case qorsim::CommandFault::Kind::kReset:
            driver.card.Reset();
            return kCardReset;
        case qorsim::CommandFault::Kind::kRemove:
            driver.card.PowerOff();
            return kCardRemoved;
        case qorsim::CommandFault::Kind::kRefuse:
            return fault.status;
        default:
            return 0;
    }
}

}  // namespace

QORSIM_EXPORT std::int32_t VELMORA_CALL SW_VERSION(std::int32_t) { return kEmulatorVersion; }

// No reader hardware behind the emulator.
QORSIM_EXPORT std::int32_t VELMORA_CALL HW_VERSION(std::int32_t) { return 0; }

QORSIM_EXPORT std::int32_t VELMORA_CALL SET_APPL_HANDLE(std::int32_t handle) {
    Driver& driver = TheDriver();
    velmora_drivers::DriverLockGuard guard(driver.lock);
    driver.applicationHandle = handle;
    return 0;
}

QORSIM_EXPORT std::int32_t VELMORA_CALL SET_DEBUG_MODE(std::int32_t mode) {
    Driver& driver = TheDriver();
    velmora_drivers::DriverLockGuard guard(driver.lock);
    driver.debug = mode != 0;
    return 0;
}

QORSIM_EXPORT std::int32_t VELMORA_CALL START_CARD(void) {
    Driver& driver = TheDriver();
    velmora_drivers::DriverLockGuard guard(driver.lock);
    try {
        std::string problem;
        if (driver.card.PowerOnFromSettings(problem)) {
            Trace(driver, "START_CARD -> 0 (generation " + std::to_string(driver.card.Generation()) + ")");
            return 0;
        }
        Trace(driver, "START_CARD -> 1: " + problem);
    } catch (const std::exception&) {
        driver.card.PowerOff();  // no memory even for the trace
    }
    return kStartFailed;
}

QORSIM_EXPORT std::int32_t VELMORA_CALL CARD_APDU(const char* command, const char** response,
                                                  std::int32_t*) {
    Driver& driver = TheDriver();
    velmora_drivers::DriverLockGuard guard(driver.lock);
    driver.response.clear();
    if (response != nullptr) *response = driver.response.c_str();
    const std::string text = command != nullptr ? command : "";
    const std::uint64_t call = ++driver.commandsReceived;
    if (driver.debug) Trace(driver, "> " + velmora_drivers::MaskActivationCode(text));

    std::int32_t result = 0;
    try {
        const qorsim::CommandFault fault = qorsim::PlannedFault(call);
        result = FaultBeforeExecution(driver, fault);
        if (result != 0) {
            Trace(driver, "< injected fault, result " + std::to_string(result));
            return result;
        }
        if (!driver.card.Powered()) {
            Trace(driver, "< no powered card, result 4");
            return kCardRemoved;
        }
        auto bytes = qorsim::ParseCommandText(text);
        const qorsim::CardAnswer answer =
            bytes ? driver.card.Process(*bytes) : qorsim::CardAnswer{qorsim::kSwWrongLength, {}};
        driver.response = qorsim::FormatAnswerText(answer.data);
        Trace(driver, "< " + driver.response + (driver.response.empty() ? "" : " ") + "(" +
                          qorsim::StatusWordText(answer.status) + ")");
        result = answer.status == qorsim::kSwSuccess ? 0 : answer.status;
        if (fault.kind == qorsim::CommandFault::Kind::kLose) {
            // The module has done its work; the host only sees the card go away.
            driver.card.PowerOff();
            driver.response.clear();
            Trace(driver, "< answer lost after execution, result 4");
            result = kCardRemoved;
        }
    } catch (const std::exception& failure) {
        driver.response.clear();
        Trace(driver, std::string("< ") + failure.what() + " (65 81)");
        result = qorsim::kSwMemoryFailure;
    }
    if (response != nullptr) *response = driver.response.c_str();
    return result;
}
