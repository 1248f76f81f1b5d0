// What differs between the systems outside PC/SC itself: where the trace goes, and whether
// the driver may let go of the card while it is unloaded. One file per system:
// os_support_unix.cpp, os_support_win.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace velmora_pcsc {

// One line of the debug trace: standard error, on Windows also the debugger's output (a
// host without a console).
void WriteTraceLine(const std::string& line);

// Whether the driver lets go of the card and its PC/SC context when it is unloaded or the
// process ends. Not on Windows: PC/SC calls from a DLL being unloaded can deadlock.
bool ReleasesCardAtUnload();

// The process that runs the code: a child forked by the host inherits the driver's handles,
// which are its parent's to let go of.
std::uint64_t CurrentProcess();

}  // namespace velmora_pcsc
