#include <windows.h>

#include <cstdio>

#include "os_support.h"

namespace velmora_pcsc {

void WriteTraceLine(const std::string& line) {
    const std::string text = "velmora_pcsc: " + line + "\n";
    std::fputs(text.c_str(), stderr);
    OutputDebugStringA(text.c_str());
}

bool ReleasesCardAtUnload() { return false; }

std::uint64_t CurrentProcess() { return GetCurrentProcessId(); }

}  // namespace velmora_pcsc
