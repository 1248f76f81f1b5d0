// Where the driver's debug trace goes.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora_pcsc {

// Standard error, and on Windows the debugger's output as well (a host without a console).
inline void WriteTraceLine(const std::string& line) {
    const std::string text = "velmora_pcsc: " + line + "\n";
    std::fputs(text.c_str(), stderr);
#ifdef _WIN32
    OutputDebugStringA(text.c_str());
#endif
}

}  // namespace velmora_pcsc
