// Linux: the signals are blocked, so that one sent meanwhile stays pending; unblocking them
// delivers it with the action it would have had (by default, the end with its status).
#include <signal.h>

#include <iterator>

#include "termination_hold.h"

namespace velmora_cli {
namespace {

struct HeldSignal {
    int number;
    const char* name;
};
constexpr HeldSignal kHeld[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

}  // namespace

TerminationHold::TerminationHold() {
    sigset_t wanted, before;
    sigemptyset(&wanted);
    for (const HeldSignal& held : kHeld) sigaddset(&wanted, held.number);
    pthread_sigmask(SIG_BLOCK, &wanted, &before);
    // Those blocked already stay blocked at the release.
    for (size_t i = 0; i < std::size(kHeld); ++i) {
        if (sigismember(&before, kHeld[i].number) == 0) blockedHere_ |= 1 << i;
    }
}

TerminationHold::~TerminationHold() { Release(); }

std::string TerminationHold::Arrived() const {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    std::string names;
    for (const HeldSignal& held : kHeld) {
        if (sigismember(&pending, held.number) != 1) continue;
        names += (names.empty() ? "" : " and ");
        names += held.name;
    }
    return names;
}

void TerminationHold::Release() {
    if (!holding_) return;
    holding_ = false;
    sigset_t release;
    sigemptyset(&release);
    for (size_t i = 0; i < std::size(kHeld); ++i) {
        if ((blockedHere_ & (1 << i)) != 0) sigaddset(&release, kHeld[i].number);
    }
    pthread_sigmask(SIG_UNBLOCK, &release, nullptr);
}

}  // namespace velmora_cli
