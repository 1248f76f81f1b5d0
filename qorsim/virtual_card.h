// The emulated module as a card in vpcd's virtual reader: it answers vpcd's control
// messages and APDUs, optionally in the style of a T=0 card, and acts out the emulator's
// planned faults. Sockets are the program's business; this part only sees messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bytes.h"
#include "card.h"

namespace qorsim {

// TS 3B (direct convention); T=0 offered first, then T=1; historical bytes: a COMPACT-TLV
// card issuer's data object "QORSIM"; TCK.
const Bytes& VirtualCardAtr();

class VirtualCard {
public:
    using Trace = std::function<void(const std::string&)>;

    // t0Style: a response to a command carrying data waits for GET RESPONSE (61 xx), and a
    // command that expects data must name its length exactly (6C xx), as T=0 cards do.
    explicit VirtualCard(bool t0Style, Trace trace = {});

    // Start-up, before any reader sees the card: the settings read, the state folder locked
    // for this process and the module's files read or made, as a power on does. False with a
    // reason, e.g. when another process uses the folder.
    bool Prepare(std::string& problem);

    // What the card does with one message from vpcd.
    struct Outcome {
        std::optional<Bytes> reply;  // the payload of the answering frame
        // kRemoved: the card leaves the reader without answering (the connection is closed;
        // it comes back after a pause). kFailed: the card cannot be powered (see failure).
        enum class Next { kStay, kRemoved, kReset, kFailed } next = Next::kStay;
        std::string failure;
    };
    Outcome OnMessage(ByteView message);

    // Taken out of the reader: unpowered, nothing selected, no response waiting.
    void Remove() noexcept;

    bool Powered() const noexcept { return card_.Powered(); }
    // APDUs received since the program started; the fault variables count them.
    std::uint64_t CommandsReceived() const noexcept { return commandsReceived_; }

private:
    Outcome OnControl(std::uint8_t control);
    Outcome OnApdu(ByteView command);
    bool PowerOn(std::string& problem);
    CardAnswer ExchangeT0(ByteView command);
    CardAnswer GetResponse(const Apdu& apdu);
    void Log(const std::string& line) const;

    EmulatedCard card_;
    bool t0Style_ = false;
    Trace trace_;
    Bytes pendingResponse_;  // T=0: the data that GET RESPONSE hands out
    std::uint64_t commandsReceived_ = 0;
};

}  // namespace qorsim
