// A trace for support: with VELMORA_TRACE naming a file, the library appends one line per
// export call (its arguments, result and the records returned) and per exchange with the
// reader driver (command, answer, result), each with the time, the process and the thread.
// Off, and costing one test per call, when the variable names no file.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace velmora {

inline constexpr const char* kTraceVariable = "VELMORA_TRACE";

class Trace {
public:
    // At load: the file VELMORA_TRACE names, if any. At unload: closed.
    void Open() noexcept;
    void Close() noexcept;
    bool On() const noexcept { return file_ != nullptr; }

    // One line: the prefix, the event, a line feed. Never fails: a trace that cannot be
    // written is lost, never the call.
    void Line(std::string_view event) const noexcept;

private:
    platform::FileHandle file_ = nullptr;
};

// The text in double quotes, with backslash, quote and every byte outside printable ASCII
// written as \\, \" and \xNN: a trace line stays one line whatever the text holds.
void AppendQuoted(std::string& line, std::string_view text);

}  // namespace velmora
