#include "host_session.h"

#include <cstring>
#include <filesystem>

#include "driver_check.h"
#include "result_codes.h"
#include "system.h"

namespace velmora_cli {

CallFailure::CallFailure(std::string exportName, int32_t code, std::string records, std::string_view driver)
    : std::runtime_error(exportName + " returned " + DescribeResult(code, driver)),
      exportName_(std::move(exportName)),
      code_(code),
      records_(std::move(records)) {}

std::string DefaultLibrary() {
    const std::string beside = ProgramFolder() + velmora_host::VelmoraFileName();
    return std::filesystem::exists(beside) ? beside : InstalledLibraryName();
}

HostSession::HostSession(const std::string& libraryPath, uint32_t outputSize) : buffer_(outputSize, '\0') {
    const std::string path = libraryPath.empty() ? DefaultLibrary() : libraryPath;
    if (!library_.Open(path)) {
        // The system's own words, where the loader's error is only a number.
        const std::string reason = TryLoadLibrary(path).reason;
        const std::string said = library_.Error();
        throw SetupFailure("cannot load the library " + path + ": " + said +
                           (reason.empty() || said.find(reason) != std::string::npos ? "" : " (" + reason + ")"));
    }
    std::string missing;
    if (!velmora_host::BindExports(library_, api_, &missing)) {
        throw SetupFailure(path + " does not export " + missing + ": is it VELMORA?");
    }
    // The library cannot see the buffer's size: tell it once, before any card operation.
    api_.SET_OUTPUT_SIZE(outputSize);
}

void HostSession::LoadDriver(const std::string& name) {
    std::string driver = name;
    if (name.find_first_of(FolderSeparators()) == std::string::npos) {
        const std::string beside = ProgramFolder() + name;
        if (std::filesystem::exists(beside + velmora_host::DriverSuffix())) driver = beside;
    }
    driverName_ = driver;
    const int32_t result = api_.LOAD_INTERFACE(driver.c_str());
    if (result != RC_OK) throw CallFailure("LOAD_INTERFACE(\"" + driver + "\")", result, "");
}

std::string HostSession::Answer() const {
    return std::string(buffer_.data(), strnlen(buffer_.data(), buffer_.size()));
}

void HostSession::Check(const std::string& exportName, int32_t result, bool withAnswer) const {
    if (result != RC_OK) throw CallFailure(exportName, result, withAnswer ? Answer() : "", driverName_);
}

}  // namespace velmora_cli
