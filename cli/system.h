// What velmora needs from the system it runs on, behind one interface: system_unix.cpp and
// system_win.cpp implement it.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace velmora_cli {

// The system's number for a failure: errno, or GetLastError().
using SystemErrorCode = unsigned long;

// The system's text for the error, without a line end or a closing full stop.
std::string SystemErrorText(SystemErrorCode error);

// The characters that separate folders in a path: "/" (and "\" on Windows).
const char* FolderSeparators();

// The folder of the running program, with a trailing separator.
std::string ProgramFolder();

// The installed library's name for the system's search: its soname on Linux.
std::string InstalledLibraryName();
// What the help adds to where --library looks by default: ", else the installed one" or "".
const char* LibrarySearchNote();

// The moment in the local time zone.
std::tm LocalTime(std::time_t moment);

// Standard output and error take bytes as they are: "\n", never "\r\n".
void UseBinaryStandardStreams();
bool StandardOutputIsTerminal();

// Why path cannot be written, or nothing when it can. An existing file is opened for
// writing without being changed; a new one is created and removed again, which is the one
// test every file system answers truly (also for root and on read-only mounts).
std::optional<std::string> WhyNotWritable(const std::string& path);

// The version resource of a library's file, "1.0.0.0"; "" where files carry none.
std::string FileVersionOf(const std::string& path);

}  // namespace velmora_cli
