#include "card/card_state.h"

#include "card/driver_binding.h"

namespace velmora {
namespace {

constexpr const char* kSelectQorApplication = "00 A4 04 0C 08 D2 76 00 01 48 51 4F 52";
constexpr char kEmptyResponse[] = "";

constinit bool cardStarted = false;
constinit bool applicationSelected = false;
constinit std::uint64_t cardSession = 0;

ResultCode StartCard() {
    VelmoraStartCardFn startCard = StartCardEntryPoint();
    if (startCard == nullptr) return RC_NOT_AVAILABLE;
    const ResultCode result = startCard();
    if (result == RC_OK) {
        cardStarted = true;
    } else {
        ResetCardState();
    }
    return result;
}

ResultCode SelectApplication() {
    const char* response = nullptr;
    std::int32_t extra = 0;
    const ResultCode result = SendApdu(kSelectQorApplication, &response, &extra);
    applicationSelected = result == RC_OK;
    return result;
}

}  // namespace

ResultCode EnsureCardReady() {
    if (!DriverLoaded()) return RC_DRIVER_NOT_LOADED;
    if (!cardStarted) {
        ++cardSession;
        const ResultCode started = StartCard();
        if (started != RC_OK) return started;
    }
    if (applicationSelected) return RC_OK;
    return SelectApplication();
}

ResultCode SendApdu(const char* command, const char** response, std::int32_t* extra) {
    VelmoraCardApduFn cardApdu = CardApduEntryPoint();
    if (cardApdu == nullptr) return RC_NOT_AVAILABLE;
    // A driver that succeeds without storing an answer must not leave an earlier one behind.
    *response = nullptr;
    const ResultCode result = cardApdu(command, response, extra);
    if (result == 3 || result == 4) {
        ResetCardState();
        *response = kEmptyResponse;
    } else if (result == RC_OK && *response == nullptr) {
        // A driver that reports success without an answer gave an empty one.
        *response = kEmptyResponse;
    }
    return result;
}

void ResetCardState() noexcept {
    cardStarted = false;
    applicationSelected = false;
}

bool CardStarted() noexcept { return cardStarted; }
bool ApplicationSelected() noexcept { return applicationSelected; }
std::uint64_t CardSession() noexcept { return cardSession; }

}  // namespace velmora
