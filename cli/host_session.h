// The library loaded as a host loads it: the file beside the program, the installed one or a
// given path, its exports bound by name, the output size set and a reader driver loaded.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_host.h"

namespace velmora_cli {

// An export returned a nonzero result; records holds what the library copied out anyway.
class CallFailure : public std::runtime_error {
public:
    // driver: the reader driver in use, whose own results are explained.
    CallFailure(std::string exportName, int32_t code, std::string records, std::string_view driver = {});
    const std::string& ExportName() const { return exportName_; }
    int32_t Code() const { return code_; }
    const std::string& Records() const { return records_; }

private:
    std::string exportName_;
    int32_t code_;
    std::string records_;
};

// The library or the driver could not be set up.
class SetupFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The library beside the program (a build folder), else the installed library's name for
// the system's search.
std::string DefaultLibrary();

class HostSession {
public:
    // libraryPath empty: DefaultLibrary(). outputSize: the buffer's bytes.
    HostSession(const std::string& libraryPath, uint32_t outputSize);

    // LOAD_INTERFACE: a name without a folder is taken from beside the program when that
    // driver is there, else passed on for the library's search. Throws CallFailure.
    void LoadDriver(const std::string& name);
    // The name LOAD_INTERFACE was given.
    const std::string& DriverName() const { return driverName_; }

    const velmora_host::VelmoraExports& Api() const { return api_; }
    // The address of one of the library's exports, which tells the system its file.
    const void* AnExport() const { return reinterpret_cast<const void*>(api_.LOAD_INTERFACE); }
    char* Buffer() { return buffer_.data(); }
    // The text the last card operation left in the buffer.
    std::string Answer() const;
    // Fails with CallFailure unless result is 0; withAnswer: the export wrote the buffer.
    void Check(const std::string& exportName, int32_t result, bool withAnswer = true) const;

private:
    velmora_host::DynamicLibrary library_;
    velmora_host::VelmoraExports api_;
    std::vector<char> buffer_;
    std::string driverName_;
};

}  // namespace velmora_cli
