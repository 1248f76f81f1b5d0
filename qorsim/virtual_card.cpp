#include "virtual_card.h"

#include <algorithm>
#include <array>
#include <exception>

#include "activation_mask.h"
#include "apdu.h"
#include "settings.h"
#include "status_words.h"
#include "vpcd_frames.h"

namespace qorsim {
namespace {

constexpr std::uint8_t kInsGetResponse = 0xC0;
constexpr std::uint16_t kSwMoreData = 0x6100;  // | bytes waiting (00: 256 or more)
constexpr std::uint16_t kSwWrongLe = 0x6C00;   // | the length to ask for

Bytes MakeAtr() {
    Bytes atr = {
        0x3B,                                            // TS: direct convention
        0x88,                                            // T0: TD1 follows, 8 historical bytes
        0x80,                                            // TD1: TD2 follows, T=0
        0x01,                                            // TD2: T=1
        0x80,                                            // category: COMPACT-TLV objects
        0x56, 0x51, 0x4F, 0x52, 0x53, 0x49, 0x4D,        // card issuer's data "QORSIM"
    };
    std::uint8_t check = 0;  // TCK: T0 to TCK XOR to zero
    for (std::size_t i = 1; i < atr.size(); ++i) check ^= atr[i];
    atr.push_back(check);
    return atr;
}

Bytes WithStatus(const CardAnswer& answer) {
    Bytes bytes = answer.data;
    bytes.push_back(static_cast<std::uint8_t>(answer.status >> 8));
    bytes.push_back(static_cast<std::uint8_t>(answer.status & 0xFF));
    return bytes;
}

// The low byte of 61 xx and 6C xx: a length of 1 to 256, 00 standing for 256.
std::uint16_t LengthByte(std::size_t length) { return static_cast<std::uint16_t>(std::min<std::size_t>(length, 256) & 0xFF); }

}  // namespace

const Bytes& VirtualCardAtr() {
    static const Bytes atr = MakeAtr();
    return atr;
}

VirtualCard::VirtualCard(bool t0Style, Trace trace) : t0Style_(t0Style), trace_(std::move(trace)) {}

void VirtualCard::Log(const std::string& line) const {
    if (trace_) trace_(line);
}

bool VirtualCard::Prepare(std::string& problem) {
    const bool ready = PowerOn(problem);
    Remove();  // the folder stays locked; the card waits for vpcd to power it
    return ready;
}

bool VirtualCard::PowerOn(std::string& problem) {
    pendingResponse_.clear();
    return card_.PowerOnFromSettings(problem);
}

void VirtualCard::Remove() noexcept {
    card_.PowerOff();
    pendingResponse_.clear();
}

VirtualCard::Outcome VirtualCard::OnMessage(ByteView message) {
    if (message.size() == 1) return OnControl(message[0]);
    return OnApdu(message);
}

VirtualCard::Outcome VirtualCard::OnControl(std::uint8_t control) {
    Outcome outcome;
    switch (static_cast<VpcdControl>(control)) {
        case VpcdControl::kGetAtr:
            // pcscd asks for it every few tenths of a second to see the card is there: no trace.
            outcome.reply = VirtualCardAtr();
            return outcome;
        case VpcdControl::kPowerOff:
            Log("power off");
            Remove();
            return outcome;
        case VpcdControl::kReset:
            if (card_.Powered()) {
                Log("reset");
                card_.Reset();
                pendingResponse_.clear();
                return outcome;
            }
            [[fallthrough]];  // resetting an unpowered card powers it
        case VpcdControl::kPowerOn:
            if (!PowerOn(outcome.failure)) {
                Log("power on failed: " + outcome.failure);
                outcome.next = Outcome::Next::kFailed;
            } else {
                Log("power on");
            }
            return outcome;
    }
    Log("unknown control message " + FormatAnswerText(Bytes{control}) + " ignored");
    return outcome;
}

VirtualCard::Outcome VirtualCard::OnApdu(ByteView command) {
    Outcome outcome;
    const std::uint64_t call = ++commandsReceived_;
    if (trace_) Log("> " + velmora_drivers::MaskActivationCode(FormatAnswerText(command)));
    const CommandFault fault = PlannedFault(call);
    switch (fault.kind) {
        case CommandFault::Kind::kReset:
            Log("< injected fault: card reset, command not executed");
            card_.Reset();
            pendingResponse_.clear();
            outcome.next = Outcome::Next::kReset;
            return outcome;
        case CommandFault::Kind::kRemove:
            Log("< injected fault: card removed, command not executed");
            Remove();
            outcome.next = Outcome::Next::kRemoved;
            return outcome;
        case CommandFault::Kind::kRefuse:
            Log("< injected fault: refused (" + StatusWordText(fault.status) + ")");
            outcome.reply = WithStatus({fault.status, {}});
            return outcome;
        default:
            break;
    }
    if (!card_.Powered()) {
        // An unpowered card does not answer; the reader finds it gone.
        Log("< no answer: the card is not powered");
        Remove();
        outcome.next = Outcome::Next::kRemoved;
        return outcome;
    }
    CardAnswer answer;
    try {
        answer = t0Style_ ? ExchangeT0(command) : card_.Process(command);
    } catch (const std::exception& failure) {
        Log(std::string("< ") + failure.what());
        answer = {kSwMemoryFailure, {}};
    }
    if (fault.kind == CommandFault::Kind::kLose) {
        // The module has done its work; the host only sees the card go away.
        Log("< answer lost after execution: card removed");
        Remove();
        outcome.next = Outcome::Next::kRemoved;
        return outcome;
    }
    const std::string data = FormatAnswerText(answer.data);
    Log("< " + data + (data.empty() ? "" : " ") + "(" + StatusWordText(answer.status) + ")");
    outcome.reply = WithStatus(answer);
    return outcome;
}

CardAnswer VirtualCard::ExchangeT0(ByteView command) {
    const auto apdu = ParseApdu(command);
    if (apdu && apdu->cla == 0x00 && apdu->ins == kInsGetResponse) return GetResponse(*apdu);
    pendingResponse_.clear();
    CardAnswer answer = card_.Process(command);
    if (!apdu || !apdu->hasLe) return answer;
    if (apdu->hasData || answer.data.size() > 256) {
        // A T=0 card cannot send data in the exchange that carried the command's data.
        if (answer.status != kSwSuccess || answer.data.empty()) return answer;
        pendingResponse_ = std::move(answer.data);
        return {static_cast<std::uint16_t>(kSwMoreData | LengthByte(pendingResponse_.size())), {}};
    }
    // Expecting data, the command must name its length exactly.
    if (answer.status == kSwWrongLength) {
        // Too short an Le: ask the module with Le 256 for the length. The module's commands
        // that only read have no effect, so asking again changes nothing.
        Bytes full(command.begin(), command.end());
        full.back() = 0x00;
        answer = card_.Process(full);
        if (answer.status != kSwSuccess) return {kSwWrongLength, {}};
    }
    if (answer.status == kSwSuccess && !answer.data.empty() && answer.data.size() != apdu->le) {
        return {static_cast<std::uint16_t>(kSwWrongLe | LengthByte(answer.data.size())), {}};
    }
    return answer;
}

CardAnswer VirtualCard::GetResponse(const Apdu& apdu) {
    if (apdu.p1 != 0x00 || apdu.p2 != 0x00) return {kSwWrongParameters, {}};
    if (apdu.hasData || !apdu.hasLe) return {kSwWrongLength, {}};
    if (pendingResponse_.empty()) return {kSwConditionsNotSatisfied, {}};
    if (apdu.le > pendingResponse_.size()) {
        return {static_cast<std::uint16_t>(kSwWrongLe | LengthByte(pendingResponse_.size())), {}};
    }
    const auto end = pendingResponse_.begin() + static_cast<std::ptrdiff_t>(apdu.le);
    CardAnswer answer{kSwSuccess, Bytes(pendingResponse_.begin(), end)};
    pendingResponse_.erase(pendingResponse_.begin(), end);
    if (!pendingResponse_.empty()) answer.status = static_cast<std::uint16_t>(kSwMoreData | LengthByte(pendingResponse_.size()));
    return answer;
}

}  // namespace qorsim
