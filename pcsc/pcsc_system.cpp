// The seam's only implementation outside the tests: straight calls into the system's PC/SC
// library. On Windows the 8-bit ("A") forms take the reader names.
#include "pcsc_api.h"

namespace velmora_pcsc {
namespace {

#ifdef _WIN32
#define VELMORA_PCSC_NARROW(name) name##A
#else
#define VELMORA_PCSC_NARROW(name) name
#endif

class SystemPcscApi final : public PcscApi {
public:
    LONG EstablishContext(DWORD scope, SCARDCONTEXT* context) override {
        return SCardEstablishContext(scope, nullptr, nullptr, context);
    }
    LONG ReleaseContext(SCARDCONTEXT context) override { return SCardReleaseContext(context); }
    LONG ListReaders(SCARDCONTEXT context, char* readers, DWORD* length) override {
        return VELMORA_PCSC_NARROW(SCardListReaders)(context, nullptr, readers, length);
    }
    LONG GetStatusChange(SCARDCONTEXT context, DWORD timeout, ReaderState* states,
                         DWORD count) override {
        return VELMORA_PCSC_NARROW(SCardGetStatusChange)(context, timeout, states, count);
    }
    LONG Connect(SCARDCONTEXT context, const char* reader, DWORD shareMode,
                 DWORD preferredProtocols, SCARDHANDLE* card, DWORD* activeProtocol) override {
        return VELMORA_PCSC_NARROW(SCardConnect)(context, reader, shareMode, preferredProtocols,
                                                 card, activeProtocol);
    }
    LONG Disconnect(SCARDHANDLE card, DWORD disposition) override {
        return SCardDisconnect(card, disposition);
    }
    LONG BeginTransaction(SCARDHANDLE card) override { return SCardBeginTransaction(card); }
    LONG EndTransaction(SCARDHANDLE card, DWORD disposition) override {
        return SCardEndTransaction(card, disposition);
    }
    LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, const BYTE* command,
                  DWORD commandLength, BYTE* answer, DWORD* answerLength) override {
        return SCardTransmit(card, sendPci, command, commandLength, nullptr, answer, answerLength);
    }
};

}  // namespace

PcscApi& SystemPcsc() {
    static SystemPcscApi api;
    return api;
}

}  // namespace velmora_pcsc
