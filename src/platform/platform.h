// The operating-system layer: the only code that differs between Windows and Linux.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::platform {

using LibraryHandle = void*;

// Loads the reader driver "name" + ".dll" or "name" + ".so"; null when the load fails.
// Windows (the name from ANSI to wide): a name with a folder ("\\", "/" or ":") from that
// folder, made absolute, its own libraries found beside it; a bare name from this library's
// folder, else the program's folder or System32, never the current folder or PATH.
// Linux: dlopen's search, this library's RUNPATH included.
LibraryHandle LoadDriverLibrary(std::string_view name);
void* FindEntryPoint(LibraryHandle library, const char* entryPointName);
void FreeDriverLibrary(LibraryHandle library) noexcept;

// Decimal and thousands separators of the user's locale, as 8-bit texts.
struct NumberFormat {
    std::string decimalSeparator = ".";
    std::string thousandsSeparator = ",";
};
NumberFormat ReadUserNumberFormat();

// The one lock of the library, ready before any code runs (no initialisation call) and never
// destroyed. Not recursive: the caller makes sure a thread never takes it twice.
void LockLibrary() noexcept;
void UnlockLibrary() noexcept;
// Tells the calling thread from every other live thread; never 0.
std::uintptr_t CurrentThreadId() noexcept;

// A trace file: opened for appending (and created when missing; on Linux readable by its
// owner only) from the path that an environment variable names, never through a link and
// never blocking. Null when the variable is unset or empty, the file cannot be opened, or it is
// not a regular file (a disk file on Windows) that only the user can write.
using FileHandle = void*;
FileHandle OpenFileNamedByVariable(const char* variable) noexcept;
// The bytes at the file's end in one write, so that lines of several processes never mix.
void AppendToFile(FileHandle file, std::string_view bytes) noexcept;
void CloseFile(FileHandle file) noexcept;

// What a trace line starts with: "2026-12-15T10:04:05.123Z pid 4321 tid 4322".
std::string TraceLinePrefix();

}  // namespace velmora::platform
