#include "card/card_state.h"

#include <string>

namespace velmora {
namespace {

constexpr const char* kSelectQorApplication = "00 A4 04 0C 08 D2 76 00 01 48 51 4F 52";
constexpr char kEmptyResponse[] = "";

}  // namespace

ResultCode Card::StartCard() {
    if (driver_.startCard == nullptr) return RC_NOT_AVAILABLE;
    const ResultCode result = driver_.startCard();
    if (trace_ != nullptr && trace_->On()) trace_->Line("driver START_CARD() = " + std::to_string(result));
    if (result == RC_OK) {
        state_.cardStarted = true;
    } else {
        ResetState();
    }
    return result;
}

ResultCode Card::SelectApplication() {
    const char* response = nullptr;
    std::int32_t extra = 0;
    const ResultCode result = SendApdu(kSelectQorApplication, &response, &extra);
    state_.applicationSelected = result == RC_OK;
    return result;
}

ResultCode Card::EnsureReady() {
    if (!driver_.loaded) return RC_DRIVER_NOT_LOADED;
    if (!state_.cardStarted) {
        ++state_.session;
        const ResultCode started = StartCard();
        if (started != RC_OK) return started;
    }
    if (state_.applicationSelected) return RC_OK;
    return SelectApplication();
}

ResultCode Card::SendApdu(const char* command, const char** response, std::int32_t* extra, std::size_t secretDigits) {
    if (driver_.cardApdu == nullptr) return RC_NOT_AVAILABLE;
    // A driver that succeeds without storing an answer must not leave an earlier one behind.
    *response = nullptr;
    const ResultCode result = driver_.cardApdu(command, response, extra);
    if (trace_ != nullptr && trace_->On()) TraceExchange(command, secretDigits, result, *response);
    if (result == 3 || result == 4) {
        ResetState();
        *response = kEmptyResponse;
    } else if (result == RC_OK && *response == nullptr) {
        // A driver that reports success without an answer gave an empty one.
        *response = kEmptyResponse;
    }
    return result;
}

ResultCode Card::Exchange(const char* command, HexAnswer& answer, std::int32_t* extra, std::size_t secretDigits) {
    const char* response = nullptr;
    const ResultCode result = SendApdu(command, &response, extra, secretDigits);
    if (result == RC_OK) answer.Read(response);
    return result;
}

void Card::TraceExchange(const char* command, std::size_t secretDigits, ResultCode result,
                         const char* response) const {
    try {
        // The command as sent, but for a secret at its end (the activation code before Le).
        std::string shown = command != nullptr ? command : "";
        constexpr std::size_t kLeDigits = 2;
        if (secretDigits > 0 && shown.size() >= secretDigits + kLeDigits) {
            shown.replace(shown.size() - kLeDigits - secretDigits, secretDigits, secretDigits, '*');
        }
        std::string line = "driver CARD_APDU(";
        AppendQuoted(line, shown);
        line.append(") = ").append(std::to_string(result));
        if (result == RC_OK && response != nullptr) {
            line.append(" answer ");
            AppendQuoted(line, response);
        }
        trace_->Line(line);
    } catch (...) {
        // Out of memory: the trace line is lost, the exchange stands.
    }
}

void Card::ResetState() noexcept {
    state_.cardStarted = false;
    state_.applicationSelected = false;
}

}  // namespace velmora
