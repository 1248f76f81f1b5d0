// Windows: a console control handler that, while the hold lasts, keeps the event's thread
// waiting (so the default handler does not end the process) and notes the event; at the
// release the program ends as the default handler would have ended it. A console window that
// is closed ends the process after the system's time-out even so.
#include <windows.h>

#include <atomic>

#include "termination_hold.h"

namespace velmora_cli {
namespace {

// What the default handler ends a process with on Ctrl+C.
constexpr UINT kControlCExit = 0xC000013A;

std::atomic<DWORD> heldEvents{0};  // a bit per control event
HANDLE released = nullptr;         // set when the hold ends

const char* EventName(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: return "Ctrl+C";
        case CTRL_BREAK_EVENT: return "Ctrl+Break";
        case CTRL_CLOSE_EVENT: return "the console's closing";
        case CTRL_LOGOFF_EVENT: return "the user's logoff";
        case CTRL_SHUTDOWN_EVENT: return "the system's shutdown";
        default: return nullptr;
    }
}

BOOL WINAPI HoldEvent(DWORD event) {
    if (EventName(event) == nullptr || event >= 32) return FALSE;
    heldEvents.fetch_or(DWORD{1} << event);
    WaitForSingleObject(released, INFINITE);
    // Not handled: the next handler, the system's default, ends the process now. So an event
    // that came just as the hold ended is not lost either.
    return FALSE;
}

}  // namespace

TerminationHold::TerminationHold() {
    if (released == nullptr) released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(released);
    heldEvents = 0;
    SetConsoleCtrlHandler(HoldEvent, TRUE);
}

TerminationHold::~TerminationHold() { Release(); }

std::string TerminationHold::Arrived() const {
    std::string names;
    const DWORD events = heldEvents.load();
    for (DWORD event = 0; event < 32; ++event) {
        if ((events & (DWORD{1} << event)) == 0 || EventName(event) == nullptr) continue;
        names += (names.empty() ? "" : " and ");
        names += EventName(event);
    }
    return names;
}

void TerminationHold::Release() {
    if (!holding_) return;
    holding_ = false;
    if (heldEvents.load() != 0) ExitProcess(kControlCExit);
    SetConsoleCtrlHandler(HoldEvent, FALSE);
    SetEvent(released);  // an event that came meanwhile now goes on to the default handler
}

}  // namespace velmora_cli
