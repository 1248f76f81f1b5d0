// pcscd's view of vpcd's readers, for tests that put qorsim-vcard into the reader and take it
// out. pcscd counts the card events of each reader (insertions and removals) in the upper 16
// bits of its event state, so a test can wait for "taken out and back again" without racing
// the card's pause out of the reader.
#pragma once

#include <winscard.h>

#include <optional>
#include <string>
#include <vector>

namespace pcsc_end_to_end {

// The readers vpcd shows; qorsim-vcard connects to the first one's port.
inline constexpr const char* kCardReader = "Virtual PCD 00 00";
inline constexpr const char* kSecondReader = "Virtual PCD 00 01";

class VirtualReader {
public:
    // Its own PC/SC context, at the socket PCSCLITE_CSOCK_NAME names (else the environment
    // folder's, as PcscClient does).
    VirtualReader();
    ~VirtualReader();
    VirtualReader(const VirtualReader&) = delete;
    VirtualReader& operator=(const VirtualReader&) = delete;

    LONG EstablishResult() const { return established_; }
    std::vector<std::string> Names() const;

    struct State {
        bool present = false;
        unsigned events = 0;  // card insertions and removals pcscd has counted
    };
    // The card reader's state now; nothing when pcscd does not answer.
    std::optional<State> Now() const;
    // Waits, at most the timeout, until pcscd has counted at least minimumEvents card events
    // and shows a card (present) or none. False on timeout or when pcscd does not answer.
    bool WaitFor(bool present, unsigned minimumEvents = 0, int timeoutMilliseconds = 15000) const;

private:
    SCARDCONTEXT context_ = 0;
    LONG established_ = SCARD_E_NO_SERVICE;
};

}  // namespace pcsc_end_to_end
