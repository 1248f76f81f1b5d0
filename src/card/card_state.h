// Card state: the card is started and the module application selected once, and
// forgotten when the driver reports a reset (3) or a removed card (4).
#pragma once

#include <cstdint>
#include <string>

#include "base/result_code.h"
#include "base/trace.h"
#include "card/driver_binding.h"
#include "codec/hex_answer.h"

namespace velmora {

struct CardState {
    bool cardStarted = false;
    bool applicationSelected = false;
    // Counts the card starts attempted; a value read about the module holds only while it
    // stays the same.
    std::uint64_t session = 0;
    // Where commands are written for the driver; it keeps its storage from call to call.
    std::string commandText;
};

// The way to the card during one call: the driver's entry points and the card's state.
class Card {
public:
    // trace: where the exchanges with the driver are traced, if anywhere.
    Card(const DriverBinding& driver, CardState& state, const Trace* trace = nullptr) noexcept
        : driver_(driver), state_(state), trace_(trace) {}

    ResultCode EnsureReady();
    // Hands one command to CARD_APDU. On 0 *response points at a text (never null). A trace
    // shows the command with its last secretDigits characters masked.
    ResultCode SendApdu(const char* command, const char** response, std::int32_t* extra,
                        std::size_t secretDigits = 0);
    // SendApdu, and on 0 the answer read from the driver's text, which lives only until the
    // next call into the driver.
    ResultCode Exchange(const char* command, HexAnswer& answer, std::int32_t* extra, std::size_t secretDigits = 0);
    // The text buffer for the next command, emptied.
    std::string& CommandText() noexcept {
        state_.commandText.clear();
        return state_.commandText;
    }
    void ResetState() noexcept;

    bool Started() const noexcept { return state_.cardStarted; }
    bool ApplicationSelected() const noexcept { return state_.applicationSelected; }
    std::uint64_t Session() const noexcept { return state_.session; }

private:
    ResultCode StartCard();
    ResultCode SelectApplication();
    void TraceExchange(const char* command, std::size_t secretDigits, ResultCode result, const char* response) const;

    const DriverBinding& driver_;
    CardState& state_;
    const Trace* trace_;
};

}  // namespace velmora
