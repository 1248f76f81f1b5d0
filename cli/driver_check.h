// Why a library or a reader driver does not load. The library's LOAD_INTERFACE answers 258
// without a reason: velmora loads the same file itself with the system's loader (dlopen,
// LoadLibraryExW) for the loader's own words and the path tried. driver_check_unix.cpp and
// driver_check_win.cpp do the loading; driver_check.cpp says what it means.
#pragma once

#include <string>
#include <vector>

namespace velmora_cli {

struct LoadAttempt {
    std::string path;    // the file tried
    std::string reason;  // the loader's words; "" when the file loads here
};

// Where LOAD_INTERFACE(name) looks: a name with a folder is its one file; a bare name is
// looked for in each folder the library searches (libraryExport: the address of one of its
// exports, which tells its file).
struct DriverSearch {
    std::string fileName;                // name and the system's suffix
    std::vector<std::string> folders;    // searched for a bare name; empty for a name with a folder
    std::vector<LoadAttempt> attempts;   // each file found there, loaded here
};
DriverSearch SearchDriver(const std::string& name, const void* libraryExport);

// A library's file loaded here for the loader's reason.
LoadAttempt TryLoadLibrary(const std::string& path);

// The lines that explain a failed LOAD_INTERFACE(name): what the system's loader says of each
// file, or which folders hold none; for this project's own drivers (qorsim, velmora_pcsc)
// also when the driver was not built with this program (programFolder holds the library:
// a build folder) or is not installed.
std::vector<std::string> ExplainDriverLoadFailure(const std::string& name, const DriverSearch& search,
                                                  const std::string& programFolder, bool libraryBesideProgram,
                                                  const std::string& builtDrivers);

// The drivers this program was built with ("qorsim,velmora_pcsc").
const char* BuiltDrivers();

// What --debug does with the driver in use: "--debug asks the reader driver qorsim to log
// its exchanges (the emulator writes them to standard error)".
std::string DebugHint(const std::string& driver);

}  // namespace velmora_cli
