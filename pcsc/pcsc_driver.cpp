#include "pcsc_driver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "activation_mask.h"
#include "results.h"

namespace velmora_pcsc {
namespace {

constexpr std::size_t kShortestCommand = 4;                 // CLA INS P1 P2
constexpr std::size_t kLongestCommand = 4 + 3 + 65535 + 3;  // extended Lc, data and Le
constexpr std::size_t kAnswerCapacity = 65536 + 2;          // extended answer and status word
// Bounds the GET RESPONSE chain of a card that never stops answering 61 xx.
constexpr int kMostTransmissions = 256;
constexpr std::uint16_t kSuccess = 0x9000;

// Status words start with 6X (but 60, a T=0 procedure byte) or 9X: anything else would pass
// as one of the driver's own results, 0 included.
bool IsStatusWord(std::uint16_t status) {
    const unsigned sw1 = status >> 8;
    return (sw1 >= 0x61 && sw1 <= 0x6F) || (sw1 >= 0x90 && sw1 <= 0x9F);
}

// The service is not running (any more).
bool IsServiceDown(LONG code) {
    return code == SCARD_E_NO_SERVICE || code == SCARD_E_SERVICE_STOPPED;
}

// A context or card handle that no longer works: the service went down or was restarted.
bool IsServiceLost(LONG code) { return IsServiceDown(code) || code == SCARD_E_INVALID_HANDLE; }

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

std::string Hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string StatusText(std::uint16_t status) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(status >> 8),
                                  static_cast<std::uint8_t>(status & 0xFF)};
    return FormatSpacedHex(bytes);
}

std::string ProtocolName(DWORD protocol) {
    if (protocol == SCARD_PROTOCOL_T0) return "T=0";
    if (protocol == SCARD_PROTOCOL_T1) return "T=1";
    return Hex32(static_cast<std::uint32_t>(protocol));
}

Bytes GetResponse(std::uint8_t length) { return {0x00, 0xC0, 0x00, 0x00, length}; }

}  // namespace

std::optional<Bytes> WithLe(const Bytes& command, std::uint8_t le) {
    Bytes corrected = command;
    const std::size_t size = command.size();
    if (size == kShortestCommand) {
        corrected.push_back(le);  // no Le yet
        return corrected;
    }
    if (size == kShortestCommand + 1) {
        corrected.back() = le;  // the fifth byte is Le
        return corrected;
    }
    if (size < kShortestCommand + 1) return std::nullopt;
    const std::size_t lc = command[4];
    if (lc == 0) return std::nullopt;  // extended lengths: the card does not answer 6C xx
    if (size == 5 + lc) {
        corrected.push_back(le);
    } else if (size == 5 + lc + 1) {
        corrected.back() = le;
    } else {
        return std::nullopt;
    }
    return corrected;
}

PcscDriver::PcscDriver(PcscApi& pcsc, TraceSink trace) : pcsc_(pcsc), trace_(std::move(trace)) {}

std::int32_t PcscDriver::StartCard(std::string_view readerFilter, Sharing sharing) {
    response_.clear();
    if (debug_) {
        std::string line = sharing == Sharing::kShared ? "START_CARD (shared" : "START_CARD (exclusive";
        if (!readerFilter.empty()) line += ", reader \"" + std::string(readerFilter) + "\"";
        Trace(line + ")");
    }
    LetGoOfCard();
    for (;;) {
        const bool freshContext = !hasContext_;
        if (freshContext) {
            const LONG established = pcsc_.EstablishContext(SCARD_SCOPE_USER, &context_);
            TraceCall("SCardEstablishContext", established);
            if (established != SCARD_S_SUCCESS) {
                return Finish("START_CARD",
                              IsServiceDown(established) ? kNoService : PcscResult(established));
            }
            hasContext_ = true;
        }
        LONG serviceLost = SCARD_S_SUCCESS;
        const std::int32_t result = ConnectToCard(readerFilter, sharing, serviceLost);
        if (serviceLost == SCARD_S_SUCCESS) return Finish("START_CARD", result);
        // pcscd was restarted or the service stopped: the context is dead, make a new one.
        DropContext();
        if (freshContext) {
            return Finish("START_CARD",
                          IsServiceDown(serviceLost) ? kNoService : PcscResult(serviceLost));
        }
    }
}

std::int32_t PcscDriver::ConnectToCard(std::string_view readerFilter, Sharing sharing, LONG& serviceLost) {
    std::vector<std::string> readers;
    const LONG listed = ListReaderNames(readers);
    if (IsServiceLost(listed)) {
        serviceLost = listed;
        return kNoService;
    }
    if (listed == SCARD_E_NO_READERS_AVAILABLE || (listed == SCARD_S_SUCCESS && readers.empty())) {
        return kNoReader;
    }
    if (listed != SCARD_S_SUCCESS) return PcscResult(listed);

    std::vector<ReaderState> states;
    for (const std::string& name : readers) {
        if (!ContainsIgnoringCase(name, readerFilter)) continue;
        ReaderState state{};
        state.szReader = name.c_str();
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        states.push_back(state);
    }
    if (states.empty()) return kReaderNotFound;

    // The current state of each reader, at once (the states start as unaware).
    const LONG status =
        pcsc_.GetStatusChange(context_, 0, states.data(), static_cast<DWORD>(states.size()));
    TraceCall("SCardGetStatusChange", status);
    if (IsServiceLost(status)) {
        serviceLost = status;
        return kNoService;
    }
    if (status != SCARD_S_SUCCESS && status != SCARD_E_TIMEOUT) return PcscResult(status);
    const ReaderState* chosen = nullptr;
    for (const ReaderState& state : states) {
        if (debug_) {
            Trace("reader \"" + std::string(state.szReader) + "\": state " +
                  Hex32(static_cast<std::uint32_t>(state.dwEventState)));
        }
        const bool usable = (state.dwEventState & SCARD_STATE_PRESENT) != 0 &&
                            (state.dwEventState & SCARD_STATE_MUTE) == 0;
        if (usable && chosen == nullptr) chosen = &state;
    }
    if (chosen == nullptr) return kNoCard;

    SCARDHANDLE card{};
    DWORD protocol = 0;
    const DWORD shareMode = sharing == Sharing::kShared ? SCARD_SHARE_SHARED : SCARD_SHARE_EXCLUSIVE;
    const LONG connected = pcsc_.Connect(context_, chosen->szReader, shareMode,
                                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    TraceCall("SCardConnect", connected, "\"" + std::string(chosen->szReader) + "\"");
    if (IsServiceLost(connected)) {
        serviceLost = connected;
        return kNoService;
    }
    if (connected == SCARD_E_NO_SMARTCARD || connected == SCARD_W_REMOVED_CARD) return kNoCard;
    if (connected != SCARD_S_SUCCESS) return PcscResult(connected);
    if (debug_) Trace("protocol " + ProtocolName(protocol));
    card_ = card;
    protocol_ = protocol;
    hasCard_ = true;
    cardUsable_ = true;
    return kOk;
}

LONG PcscDriver::ListReaderNames(std::vector<std::string>& names) {
    names.clear();
    LONG listed = SCARD_E_INSUFFICIENT_BUFFER;
    // A reader plugged in between asking for the length and the names: ask again.
    for (int attempt = 0; attempt < 3 && listed == SCARD_E_INSUFFICIENT_BUFFER; ++attempt) {
        DWORD length = 0;
        listed = pcsc_.ListReaders(context_, nullptr, &length);
        TraceCall("SCardListReaders", listed);
        if (listed != SCARD_S_SUCCESS || length == 0) return listed;
        std::string buffer(length, '\0');
        listed = pcsc_.ListReaders(context_, buffer.data(), &length);
        TraceCall("SCardListReaders", listed);
        if (listed != SCARD_S_SUCCESS) continue;
        buffer.resize(std::min<std::size_t>(length, buffer.size()));
        for (std::size_t start = 0; start < buffer.size();) {
            const std::size_t end = std::min(buffer.find('\0', start), buffer.size());
            if (end == start) break;  // the empty name that ends the list
            names.emplace_back(buffer, start, end - start);
            start = end + 1;
        }
        if (debug_) {
            std::string readers = "readers:";
            for (const std::string& name : names) {
                readers += (&name == &names.front() ? " \"" : ", \"") + name + "\"";
            }
            Trace(names.empty() ? "readers: none" : readers);
        }
    }
    return listed;
}

std::int32_t PcscDriver::CardApdu(const char* commandText) {
    response_.clear();
    const std::string_view text = commandText != nullptr ? commandText : "";
    if (debug_) Trace("CARD_APDU \"" + velmora_drivers::MaskActivationCode(text) + "\"");
    std::optional<Bytes> command = ParseCommandText(text);
    if (!command || command->size() < kShortestCommand || command->size() > kLongestCommand) {
        return Finish("CARD_APDU", kBadCommand);
    }
    if (!cardUsable_) {
        return Finish("CARD_APDU", kCardRemoved, "no card connected: START_CARD first");
    }

    // One transaction per command, GET RESPONSE and a repeat after 6C xx included, so that no
    // other program's command comes between a command and the rest of its answer.
    const LONG begun = pcsc_.BeginTransaction(card_);
    TraceCall("SCardBeginTransaction", begun);
    if (begun != SCARD_S_SUCCESS) return Finish("CARD_APDU", CardFailure(begun));
    Exchanged exchanged = Exchange(std::move(*command));
    TraceCall("SCardEndTransaction", pcsc_.EndTransaction(card_, SCARD_LEAVE_CARD));

    if (exchanged.failure != SCARD_S_SUCCESS) {
        return Finish("CARD_APDU", CardFailure(exchanged.failure));
    }
    if (exchanged.withoutStatus) {
        // A card that dies during a command: the reader reports success with no status word.
        cardUsable_ = false;
        return Finish("CARD_APDU", kCardRemoved, "answer without status word");
    }
    if (debug_) Trace("SW " + StatusText(exchanged.status));
    if (!IsStatusWord(exchanged.status)) return Finish("CARD_APDU", kBadStatus);
    if (exchanged.status != kSuccess) return Finish("CARD_APDU", exchanged.status);
    response_ = FormatSpacedHex(exchanged.data);
    return Finish("CARD_APDU", kOk);
}

PcscDriver::Exchanged PcscDriver::Exchange(Bytes command) {
    Exchanged exchanged;
    std::span<const std::uint8_t> answer;
    bool leCorrected = false;
    for (int transmission = 0; transmission < kMostTransmissions; ++transmission) {
        exchanged.failure = Transmit(command, answer);
        if (exchanged.failure != SCARD_S_SUCCESS) return exchanged;
        if (answer.size() < 2) {
            exchanged.withoutStatus = true;
            return exchanged;
        }
        const std::uint8_t sw1 = answer[answer.size() - 2];
        const std::uint8_t sw2 = answer.back();
        exchanged.status = static_cast<std::uint16_t>(sw1 << 8 | sw2);
        if (sw1 == 0x6C && !leCorrected) {
            // Wrong Le: the card tells the right one; send the same command with it, once.
            std::optional<Bytes> corrected = WithLe(command, sw2);
            if (!corrected) return exchanged;
            command = std::move(*corrected);
            leCorrected = true;
            continue;
        }
        exchanged.data.insert(exchanged.data.end(), answer.begin(), answer.end() - 2);
        if (sw1 != 0x61) return exchanged;
        // sw2 more bytes wait (00: 256): fetch them with GET RESPONSE.
        command = GetResponse(sw2);
        leCorrected = false;
    }
    return exchanged;  // still 61 xx: its status word is the result
}

LONG PcscDriver::Transmit(const Bytes& command, std::span<const std::uint8_t>& answer) {
    SCARD_IO_REQUEST sendPci{};
    sendPci.dwProtocol = protocol_;
    sendPci.cbPciLength = static_cast<DWORD>(sizeof(SCARD_IO_REQUEST));
    receiveBuffer_.resize(kAnswerCapacity);  // once: inside the entry points' error trap
    DWORD length = static_cast<DWORD>(receiveBuffer_.size());
    if (debug_) Trace("> " + velmora_drivers::MaskActivationCode(FormatSpacedHex(command)));
    const LONG sent =
        pcsc_.Transmit(card_, &sendPci, command.data(), static_cast<DWORD>(command.size()),
                       receiveBuffer_.data(), &length);
    TraceCall("SCardTransmit", sent);
    answer = {};
    if (sent == SCARD_S_SUCCESS) {
        const std::size_t received = std::min<std::size_t>(length, receiveBuffer_.size());
        answer = std::span(receiveBuffer_).first(received);
        if (debug_) Trace("< " + FormatSpacedHex(answer));
    }
    return sent;
}

std::int32_t PcscDriver::CardFailure(LONG code) {
    if (code == SCARD_W_RESET_CARD || code == SCARD_W_UNPOWERED_CARD) {
        cardUsable_ = false;
        return kCardReset;
    }
    if (code == SCARD_W_REMOVED_CARD || code == SCARD_E_NO_SMARTCARD ||
        code == SCARD_W_UNRESPONSIVE_CARD || code == SCARD_E_READER_UNAVAILABLE) {
        cardUsable_ = false;
        return kCardRemoved;
    }
    if (IsServiceLost(code)) {
        // The connection died with the service: the library starts the card again.
        DropContext();
        return kCardRemoved;
    }
    return PcscResult(code);
}

void PcscDriver::Release() {
    response_.clear();
    LetGoOfCard();
    DropContext();
}

void PcscDriver::LetGoOfCard() {
    if (hasCard_) TraceCall("SCardDisconnect", pcsc_.Disconnect(card_, SCARD_LEAVE_CARD));
    hasCard_ = false;
    cardUsable_ = false;
}

void PcscDriver::DropContext() {
    // Releasing the context also lets go of its card handle.
    if (hasContext_) TraceCall("SCardReleaseContext", pcsc_.ReleaseContext(context_));
    hasContext_ = false;
    hasCard_ = false;
    cardUsable_ = false;
}

std::int32_t PcscDriver::Finish(const char* entryPoint, std::int32_t result,
                                const std::string& why) {
    if (debug_) {
        std::string line = std::string(entryPoint) + " -> " + std::to_string(result);
        const std::string meaning = why.empty() ? ResultMeaning(result) : why;
        if (!meaning.empty()) line += " (" + meaning + ")";
        if (result == kOk && !response_.empty()) line += ": " + response_;
        Trace(line);
    }
    return result;
}

void PcscDriver::Trace(const std::string& line) const {
    if (debug_ && trace_) trace_(line);
}

void PcscDriver::TraceCall(const char* function, LONG result, const std::string& detail) const {
    if (!debug_) return;
    Trace(std::string(function) + (detail.empty() ? "" : "(" + detail + ")") + " -> " +
          PcscCodeName(result) + " (" + Hex32(static_cast<std::uint32_t>(result)) + ")");
}

}  // namespace velmora_pcsc
