#include "qorsim/pcsc_client.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qorsim_test {

std::string PcscEnvironmentFolder() {
    const char* folder = std::getenv("QORSIM_PCSC_DIR");
    return folder != nullptr && *folder != '\0' ? folder : QORSIM_PCSC_DIR;
}

bool PcscVirtualCard::Start(const std::vector<std::string>& options, const std::string& outputPath) {
    std::vector<std::string> command = {"/bin/bash", QORSIM_PCSC_SCRIPT, "run", PcscEnvironmentFolder(),
                                        VirtualCardPath()};
    command.insert(command.end(), options.begin(), options.end());
    return program_.Start(command, outputPath);
}

void PcscVirtualCard::TakeOut() const { program_.Signal(SIGUSR1); }

PcscClient::PcscClient() {
    // The client library reads this once, at its first call.
    const std::string socket = PcscEnvironmentFolder() + "/run/pcscd.comm";
    setenv("PCSCLITE_CSOCK_NAME", socket.c_str(), 0);
    established_ = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_);
}

PcscClient::~PcscClient() {
    Disconnect();
    if (established_ == SCARD_S_SUCCESS) SCardReleaseContext(context_);
}

std::vector<std::string> PcscClient::Readers() const {
    char names[4096];
    DWORD length = sizeof names;
    std::vector<std::string> readers;
    if (SCardListReaders(context_, nullptr, names, &length) != SCARD_S_SUCCESS) return readers;
    for (const char* name = names; *name != '\0'; name += readers.back().size() + 1) readers.emplace_back(name);
    return readers;
}

bool PcscClient::WaitForCard(bool present, int timeoutMilliseconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    SCARD_READERSTATE state{};
    state.szReader = kVirtualReader;
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const LONG result = SCardGetStatusChange(context_, static_cast<DWORD>(std::max<long long>(left.count(), 0)), &state, 1);
        if (result != SCARD_S_SUCCESS && result != SCARD_E_TIMEOUT) return false;
        if (((state.dwEventState & SCARD_STATE_PRESENT) != 0) == present &&
            (state.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE)) == 0) {
            return true;
        }
        if (result == SCARD_E_TIMEOUT || left.count() <= 0) return false;
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
}

LONG PcscClient::Connect(DWORD protocols) {
    Disconnect();
    const LONG result = SCardConnect(context_, kVirtualReader, SCARD_SHARE_SHARED, protocols, &card_, &protocol_);
    if (result != SCARD_S_SUCCESS) card_ = 0;
    return result;
}

LONG PcscClient::Reconnect(DWORD initialization) {
    return SCardReconnect(card_, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, initialization, &protocol_);
}

void PcscClient::Disconnect(DWORD disposition) {
    if (card_ != 0) SCardDisconnect(card_, disposition);
    card_ = 0;
}

Bytes PcscClient::Atr() const {
    char reader[256];
    DWORD readerLength = sizeof reader;
    DWORD state = 0;
    DWORD protocol = 0;
    BYTE atr[MAX_ATR_SIZE];
    DWORD atrLength = sizeof atr;
    if (SCardStatus(card_, reader, &readerLength, &state, &protocol, atr, &atrLength) != SCARD_S_SUCCESS) return {};
    return Bytes(atr, atr + atrLength);
}

std::string PcscClient::Response::Status() const {
    if (result != SCARD_S_SUCCESS) return PcscResultName(result);
    if (bytes.size() < 2) return "<no status word>";
    return CompactHex(Bytes(bytes.end() - 2, bytes.end()));
}

Bytes PcscClient::Response::Data() const {
    if (bytes.size() < 2) return {};
    return Bytes(bytes.begin(), bytes.end() - 2);
}

PcscClient::Response PcscClient::Transmit(const std::string& hex) const {
    const Bytes command = HexBytes(hex);
    Response response;
    BYTE answer[4096];
    DWORD length = sizeof answer;
    const SCARD_IO_REQUEST* header = protocol_ == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    response.result = SCardTransmit(card_, header, command.data(), static_cast<DWORD>(command.size()), nullptr, answer, &length);
    if (response.result == SCARD_S_SUCCESS) response.bytes.assign(answer, answer + length);
    return response;
}

std::string PcscResultName(LONG result) {
    switch (result) {
        case SCARD_S_SUCCESS: return "SCARD_S_SUCCESS";
        case SCARD_W_REMOVED_CARD: return "SCARD_W_REMOVED_CARD";
        case SCARD_W_RESET_CARD: return "SCARD_W_RESET_CARD";
        case SCARD_W_UNPOWERED_CARD: return "SCARD_W_UNPOWERED_CARD";
        case SCARD_E_NOT_TRANSACTED: return "SCARD_E_NOT_TRANSACTED";
        case SCARD_E_NO_SMARTCARD: return "SCARD_E_NO_SMARTCARD";
        case SCARD_E_TIMEOUT: return "SCARD_E_TIMEOUT";
        case SCARD_E_NO_SERVICE: return "SCARD_E_NO_SERVICE";
        case SCARD_E_INVALID_HANDLE: return "SCARD_E_INVALID_HANDLE";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "PC/SC 0x%08lX", static_cast<unsigned long>(result));
            return text;
        }
    }
}

}  // namespace qorsim_test
