// A stand-in for the PC/SC library behind the driver's seam: readers and cards as a test sets
// them up, answers to commands as it scripts them, failures injected per call, and a log of
// every call the driver made.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "pcsc_api.h"

namespace velmora_pcsc_test {

struct MockReader {
    std::string name;
    DWORD state = SCARD_STATE_EMPTY;     // as SCardGetStatusChange reports it
    DWORD protocol = SCARD_PROTOCOL_T1;  // what SCardConnect agrees on with the card
};

class PcscMock final : public velmora_pcsc::PcscApi {
public:
    ~PcscMock() override;

    std::vector<MockReader> readers;

    // A reader holding a responsive card that speaks the protocol.
    void AddReaderWithCard(const std::string& name, DWORD protocol = SCARD_PROTOCOL_T1);
    void AddEmptyReader(const std::string& name);
    // A reader plugged in right after the driver next asks how long the list of names is.
    void PlugInAfterNextLengthQuery(const MockReader& reader) { arriving_.push_back(reader); }
    // The next call of a function ("SCardConnect", ...) fails with this code, doing nothing
    // else; several for one function fail its next calls in order.
    void FailNext(const std::string& function, LONG code);
    // The next SCardTransmit must carry this command (spaced hex) and gets this answer (spaced
    // hex, status word included; may be empty or shorter than a status word), or the failure.
    void ExpectCommand(const std::string& command, const std::string& answer);
    void ExpectCommandFailure(const std::string& command, LONG failure);
    bool AllCommandsSent() const { return expected_.empty(); }
    // pcscd restarts: every context and card handle made so far stops working and answers
    // with the code; a new context works.
    void RestartService(LONG staleCode);
    // The service is not running: no context can be made.
    void StopService() { running_ = false; }
    void StartService() { running_ = true; }

    // Every call, e.g. "SCardConnect Reader B", "SCardTransmit 00 A4 04 0C", "SCardDisconnect".
    const std::vector<std::string>& Calls() const { return calls_; }
    // The calls of one function, by the same names.
    int CallCount(const std::string& function) const;
    DWORD LastSendProtocol() const { return lastSendProtocol_; }
    DWORD LastShareMode() const { return lastShareMode_; }
    DWORD LastPreferredProtocols() const { return lastPreferredProtocols_; }

    LONG EstablishContext(DWORD scope, SCARDCONTEXT* context) override;
    LONG ReleaseContext(SCARDCONTEXT context) override;
    LONG ListReaders(SCARDCONTEXT context, char* readers, DWORD* length) override;
    LONG GetStatusChange(SCARDCONTEXT context, DWORD timeout, velmora_pcsc::ReaderState* states,
                         DWORD count) override;
    LONG Connect(SCARDCONTEXT context, const char* reader, DWORD shareMode,
                 DWORD preferredProtocols, SCARDHANDLE* card, DWORD* activeProtocol) override;
    LONG Disconnect(SCARDHANDLE card, DWORD disposition) override;
    LONG BeginTransaction(SCARDHANDLE card) override;
    LONG EndTransaction(SCARDHANDLE card, DWORD disposition) override;
    LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, const BYTE* command,
                  DWORD commandLength, BYTE* answer, DWORD* answerLength) override;

private:
    struct ExpectedCommand {
        std::string command;
        std::string answer;
        LONG failure = SCARD_S_SUCCESS;
    };

    bool Injected(const std::string& function, LONG& code);
    LONG CheckContext(SCARDCONTEXT context) const;
    LONG CheckCard(SCARDHANDLE card) const;
    const MockReader* FindReader(const std::string& name) const;

    std::vector<std::string> calls_;
    std::map<std::string, std::deque<LONG>> failures_;
    std::deque<ExpectedCommand> expected_;
    std::vector<MockReader> arriving_;
    bool running_ = true;
    LONG staleCode_ = SCARD_E_INVALID_HANDLE;
    SCARDCONTEXT liveContext_ = 0;  // 0: none
    SCARDCONTEXT nextContext_ = 100;
    SCARDHANDLE liveCard_ = 0;
    SCARDHANDLE nextCard_ = 500;
    bool inTransaction_ = false;
    DWORD lastSendProtocol_ = 0;
    DWORD lastShareMode_ = 0;
    DWORD lastPreferredProtocols_ = 0;
};

}  // namespace velmora_pcsc_test
