// The seam between the driver and the PC/SC library: every PC/SC call the driver makes goes
// through PcscApi, so that the driver's logic runs against a scripted stand-in in the tests.
// The methods take the arguments of the PC/SC functions of the same names.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <winscard.h>
#else
#include <winscard.h>
#endif

namespace velmora_pcsc {

#ifdef _WIN32
using ReaderState = SCARD_READERSTATEA;
#else
using ReaderState = SCARD_READERSTATE;
#endif

class PcscApi {
public:
    virtual ~PcscApi() = default;

    virtual LONG EstablishContext(DWORD scope, SCARDCONTEXT* context) = 0;
    virtual LONG ReleaseContext(SCARDCONTEXT context) = 0;
    // Reader names as a list of zero-terminated names ended by an empty one; with a null
    // buffer only the length needed, in characters.
    virtual LONG ListReaders(SCARDCONTEXT context, char* readers, DWORD* length) = 0;
    virtual LONG GetStatusChange(SCARDCONTEXT context, DWORD timeout, ReaderState* states,
                                 DWORD count) = 0;
    virtual LONG Connect(SCARDCONTEXT context, const char* reader, DWORD shareMode,
                         DWORD preferredProtocols, SCARDHANDLE* card, DWORD* activeProtocol) = 0;
    virtual LONG Disconnect(SCARDHANDLE card, DWORD disposition) = 0;
    virtual LONG BeginTransaction(SCARDHANDLE card) = 0;
    virtual LONG EndTransaction(SCARDHANDLE card, DWORD disposition) = 0;
    virtual LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, const BYTE* command,
                          DWORD commandLength, BYTE* answer, DWORD* answerLength) = 0;
};

// The system's PC/SC library: pcsc-lite on Linux, WinSCard.dll on Windows.
PcscApi& SystemPcsc();

}  // namespace velmora_pcsc
