#include <unistd.h>

#include <cstdio>

#include "os_support.h"

namespace velmora_pcsc {

void WriteTraceLine(const std::string& line) {
    const std::string text = "velmora_pcsc: " + line + "\n";
    std::fputs(text.c_str(), stderr);
}

bool ReleasesCardAtUnload() { return true; }

std::uint64_t CurrentProcess() { return static_cast<std::uint64_t>(getpid()); }

}  // namespace velmora_pcsc
