// The work behind START_CARD and CARD_APDU: one connection to one card through PC/SC.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apdu_text.h"
#include "pcsc_api.h"

namespace velmora_pcsc {

// Receives one line of the debug trace.
using TraceSink = std::function<void(const std::string& line)>;

// How the card is opened: for this driver alone, so that no other program can send it a
// command until the driver lets go (another program's connection is refused with
// SCARD_E_SHARING_VIOLATION), or shared with other programs.
enum class Sharing { kExclusive, kShared };

// Not thread-safe: the entry points take a lock around each call.
class PcscDriver {
public:
    PcscDriver(PcscApi& pcsc, TraceSink trace);

    // Connects afresh to a card in the first reader whose name contains readerFilter (any
    // case; empty: any reader) and holds a card.
    std::int32_t StartCard(std::string_view readerFilter, Sharing sharing = Sharing::kExclusive);
    // Sends one command given as hex text; the data of a 90 00 answer is left in Response().
    std::int32_t CardApdu(const char* commandText);
    // The data of the last answer as spaced hex, empty after anything but success. Stays
    // unchanged until the next call.
    const char* Response() const noexcept { return response_.c_str(); }
    void ForgetResponse() noexcept { response_.clear(); }

    void SetDebug(bool on) noexcept { debug_ = on; }
    // Lets go of the card and the PC/SC context, as at the end of the process; the next
    // START_CARD makes them afresh.
    void Release();

private:
    // What one command brought back after GET RESPONSE and Le corrections.
    struct Exchanged {
        LONG failure = SCARD_S_SUCCESS;  // a PC/SC call that failed
        bool withoutStatus = false;      // an answer shorter than the two status bytes
        std::uint16_t status = 0;
        Bytes data;
    };

    std::int32_t ConnectToCard(std::string_view readerFilter, Sharing sharing, LONG& serviceLost);
    LONG ListReaderNames(std::vector<std::string>& names);
    Exchanged Exchange(Bytes command);
    // On success the answer is left in receiveBuffer_, and answer shows it until the next call.
    LONG Transmit(const Bytes& command, std::span<const std::uint8_t>& answer);
    std::int32_t CardFailure(LONG code);
    void LetGoOfCard();
    void DropContext();

    std::int32_t Finish(const char* entryPoint, std::int32_t result, const std::string& why = "");
    void Trace(const std::string& line) const;
    void TraceCall(const char* function, LONG result, const std::string& detail = "") const;

    PcscApi& pcsc_;
    TraceSink trace_;
    bool debug_ = false;

    bool hasContext_ = false;
    SCARDCONTEXT context_{};
    bool hasCard_ = false;     // a handle to let go of
    bool cardUsable_ = false;  // false after a reset, a removal or a lost service until START_CARD
    SCARDHANDLE card_{};
    DWORD protocol_ = 0;
    std::string response_;
    Bytes receiveBuffer_;  // the answer to the last transmission
};

// The command to send again after 6C xx: the same with Le = xx. Nothing when the command's
// length bytes do not describe a short command.
std::optional<Bytes> WithLe(const Bytes& command, std::uint8_t le);

}  // namespace velmora_pcsc
