// The six entry points of a reader driver, over PC/SC.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "driver_lock.h"
#include "os_support.h"
#include "pcsc_driver.h"
#include "results.h"
#include "velmora.h"

#ifdef _WIN32
#define PCSC_DRIVER_EXPORT extern "C"  // exported by velmora_pcsc.def
#else
#define PCSC_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct Driver {
    // Unloaded, or the process ends: the card is let go of at once, so that another program
    // (or this host, loading the driver again) can open it. Not on Windows, where PC/SC calls
    // from a library being unloaded can deadlock (the service lets go of a process's
    // connections when it ends), nor in a child forked by the host: the handles are its
    // parent's.
    ~Driver() {
        if (!velmora_pcsc::ReleasesCardAtUnload() || velmora_pcsc::CurrentProcess() != owner) return;
        velmora_drivers::DriverLockGuard guard(lock);
        try {
            pcsc.Release();
        } catch (const std::exception&) {  // out of memory for the trace: the service lets go
        }
    }

    velmora_drivers::DriverLock lock;
    velmora_pcsc::PcscDriver pcsc{velmora_pcsc::SystemPcsc(), velmora_pcsc::WriteTraceLine};
    std::uint64_t owner = velmora_pcsc::CurrentProcess();
};

Driver& TheDriver() {
    static Driver driver;
    return driver;
}

}  // namespace

PCSC_DRIVER_EXPORT std::int32_t VELMORA_CALL SW_VERSION(std::int32_t) {
    return velmora_pcsc::kDriverVersion;
}

// The driver reports no reader hardware version.
PCSC_DRIVER_EXPORT std::int32_t VELMORA_CALL HW_VERSION(std::int32_t) { return 0; }

// The driver shows no window, so it has no use for the host's handle.
PCSC_DRIVER_EXPORT std::int32_t VELMORA_CALL SET_APPL_HANDLE(std::int32_t) { return 0; }

PCSC_DRIVER_EXPORT std::int32_t VELMORA_CALL SET_DEBUG_MODE(std::int32_t mode) {
    Driver& driver = TheDriver();
    velmora_drivers::DriverLockGuard guard(driver.lock);
    driver.pcsc.SetDebug(mode != 0);
    return 0;
}

PCSC_DRIVER_EXPORT std::int32_t VELMORA_CALL START_CARD(void) {
    Driver& driver = TheDriver();
    velmora_drivers::DriverLockGuard guard(driver.lock);
    try {
        const char* reader = std::getenv("VELMORA_PCSC_READER");
        // Read at every start, as the reader's name: shared only when asked for exactly so.
        const char* shared = std::getenv("VELMORA_PCSC_SHARED");
        const auto sharing = shared != nullptr && std::string_view(shared) == "1" ? velmora_pcsc::Sharing::kShared
                                                                                   : velmora_pcsc::Sharing::kExclusive;
        return driver.pcsc.StartCard(reader != nullptr ? reader : "", sharing);
    } catch (const std::exception&) {  // out of memory: the only failure that throws
        return velmora_pcsc::PcscResult(SCARD_E_NO_MEMORY);
    }
}

PCSC_DRIVER_EXPORT std::int32_t VELMORA_CALL CARD_APDU(const char* command, const char** response,
                                                       std::int32_t*) {
    Driver& driver = TheDriver();
    velmora_drivers::DriverLockGuard guard(driver.lock);
    std::int32_t result = 0;
    try {
        result = driver.pcsc.CardApdu(command);
    } catch (const std::exception&) {  // out of memory: the only failure that throws
        driver.pcsc.ForgetResponse();
        result = velmora_pcsc::PcscResult(SCARD_E_NO_MEMORY);
    }
    if (response != nullptr) *response = driver.pcsc.Response();
    return result;
}
