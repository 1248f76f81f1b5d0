/*
 * Opens one PC/SC context in the constructor, records its result in established_, and releases it
 * in the destructor only if it was established. Names lists the readers pcscd knows. Now reads the
 * card reader's state once, without waiting. WaitFor keeps calling SCardGetStatusChange until
 * pcscd shows the wanted presence and card-event count, or the deadline passes. All three turn a
 * raw event state into State through StateOf.
 */
#include "pcsc/virtual_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "qorsim/pcsc_client.h"

namespace pcsc_end_to_end {
namespace {

// Any of these bits means pcscd cannot report on the reader, so no presence or count is read from
// that event state.
constexpr DWORD kUnusable = SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE | SCARD_STATE_IGNORE;

VirtualReader::State StateOf(DWORD eventState) {
    // The event count sits in the upper 16 bits; for example 0x00030020 gives events 3 and present
    // true.
    return {(eventState & SCARD_STATE_PRESENT) != 0, static_cast<unsigned>(eventState >> 16)};
}

}  // namespace

VirtualReader::VirtualReader() {
    // pcsc-lite reads the variable once per process, at its first call.
    const std::string socket = qorsim_test::PcscEnvironmentFolder() + "/run/pcscd.comm";
    // Passing 0 as the overwrite flag keeps a socket name the test has already set, such as a
    // private pcscd's socket, and only falls back to the environment folder's socket.
    setenv("PCSCLITE_CSOCK_NAME", socket.c_str(), 0);
    established_ = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_);
}

VirtualReader::~VirtualReader() {
    if (established_ == SCARD_S_SUCCESS) SCardReleaseContext(context_);
}

std::vector<std::string> VirtualReader::Names() const {
    std::vector<std::string> readers;
    char names[4096];
    DWORD length = sizeof names;
    if (established_ != SCARD_S_SUCCESS || SCardListReaders(context_, nullptr, names, &length) != SCARD_S_SUCCESS) {
        return readers;
    }
    // The reader names are packed one after another, each ending in a NUL, and the list ends with
    // an empty name; each step skips the name just added and its terminator.
    for (const char* name = names; *name != '\0'; name += readers.back().size() + 1) readers.emplace_back(name);
    return readers;
}

std::optional<VirtualReader::State> VirtualReader::Now() const {
    SCARD_READERSTATE reader{};
    reader.szReader = kCardReader;
    reader.dwCurrentState = SCARD_STATE_UNAWARE;
    // With a zero timeout and an unaware current state, the call returns the present state at
    // once.
    const LONG result = SCardGetStatusChange(context_, 0, &reader, 1);
    if (result != SCARD_S_SUCCESS || (reader.dwEventState & kUnusable) != 0) return std::nullopt;
    return StateOf(reader.dwEventState);
}

bool VirtualReader::WaitFor(bool present, unsigned minimumEvents, int timeoutMilliseconds) const {
    if (established_ != SCARD_S_SUCCESS) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    SCARD_READERSTATE reader{};
    reader.szReader = kCardReader;
    reader.dwCurrentState = SCARD_STATE_UNAWARE;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Unaware at first: the current state at once; then the next change, at most until the deadline.
        const LONG result = SCardGetStatusChange(context_, static_cast<DWORD>(std::max<long long>(left, 0)), &reader, 1);
        if (result != SCARD_S_SUCCESS && result != SCARD_E_TIMEOUT) return false;
        if ((reader.dwEventState & kUnusable) == 0) {
            const State state = StateOf(reader.dwEventState);
            if (state.present == present && state.events >= minimumEvents) return true;
        }
        // SCARD_E_TIMEOUT, or no time left, ends the wait once the last state has been checked.
        if (result == SCARD_E_TIMEOUT || left <= 0) return false;
        // Handing back the seen state, without the changed flag, makes the next call block until
        // something differs from it.
        reader.dwCurrentState = reader.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
    }
}

}  // namespace pcsc_end_to_end
