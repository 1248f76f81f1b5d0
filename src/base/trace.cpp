#include "base/trace.h"

namespace velmora {

void Trace::Open() noexcept { file_ = platform::OpenFileNamedByVariable(kTraceVariable); }

void Trace::Close() noexcept {
    if (file_ != nullptr) platform::CloseFile(file_);
    file_ = nullptr;
}

void Trace::Line(std::string_view event) const noexcept {
    if (file_ == nullptr) return;
    try {
        std::string line = platform::TraceLinePrefix();
        line.append(" ").append(event).push_back('\n');
        platform::AppendToFile(file_, line);
    } catch (...) {
        // Out of memory: the line is lost.
    }
}

void AppendQuoted(std::string& line, std::string_view text) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    line.push_back('"');
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            line.push_back('\\');
            line.push_back(c);
        } else if (code < 0x20 || code >= 0x7F) {
            line.append("\\x").push_back(kDigits[code >> 4]);
            line.push_back(kDigits[code & 0x0F]);
        } else {
            line.push_back(c);
        }
    }
    line.push_back('"');
}

}  // namespace velmora
