// Tests through a real pcscd: the private pcscd that pcsc-environment.sh starts (the ctest
// fixture qorsim_pcsc), a qorsim-vcard in its virtual reader, and a small PC/SC client.
// Other tests may use them: see qorsim_use_pcsc_environment in CMakeLists.txt.
#pragma once

#include <winscard.h>

#include <string>
#include <vector>

#include "qorsim/qorsim_support.h"
#include "qorsim/vcard_process.h"

namespace qorsim_test {

// vpcd's first reader, where qorsim-vcard's card appears.
inline constexpr const char* kVirtualReader = "Virtual PCD 00 00";

// The environment's folder: QORSIM_PCSC_DIR (ctest sets it), else the one the build made.
std::string PcscEnvironmentFolder();

// qorsim-vcard in the environment's network namespace, where it reaches that pcscd's vpcd
// (pcsc-environment.sh run). QORSIM_HOME and the fault variables come from this process's
// environment.
class PcscVirtualCard {
public:
    bool Start(const std::vector<std::string>& options, const std::string& outputPath);
    // SIGUSR1: the card leaves the reader and comes back after its --away pause.
    void TakeOut() const;
    // SIGTERM; its exit status.
    int Stop() { return program_.Stop(); }
    std::string Output() const { return program_.Output(); }

private:
    Program program_;
};

// One PC/SC context, and a connection to the virtual reader's card.
class PcscClient {
public:
    PcscClient();
    ~PcscClient();
    PcscClient(const PcscClient&) = delete;
    PcscClient& operator=(const PcscClient&) = delete;

    LONG EstablishResult() const { return established_; }
    std::vector<std::string> Readers() const;
    // Waits until the reader shows a card (present) or none, at most the timeout.
    bool WaitForCard(bool present, int timeoutMilliseconds = 10000) const;

    LONG Connect(DWORD protocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1);
    LONG Reconnect(DWORD initialization);
    void Disconnect(DWORD disposition = SCARD_LEAVE_CARD);
    DWORD Protocol() const { return protocol_; }
    // The card's ATR as pcscd reports it for the connection.
    Bytes Atr() const;

    struct Response {
        LONG result = SCARD_S_SUCCESS;
        Bytes bytes;  // data and status word
        // The status word as four hex digits, or what came instead.
        std::string Status() const;
        Bytes Data() const;
    };
    // Sends the APDU (hex digits, spaces ignored) with the connection's protocol.
    Response Transmit(const std::string& hex) const;

private:
    SCARDCONTEXT context_ = 0;
    LONG established_ = SCARD_E_NO_SERVICE;
    SCARDHANDLE card_ = 0;
    DWORD protocol_ = 0;
};

// A PC/SC result as its name, e.g. SCARD_W_REMOVED_CARD, for messages.
std::string PcscResultName(LONG result);

}  // namespace qorsim_test
