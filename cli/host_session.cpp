#include "host_session.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <filesystem>

#include "result_codes.h"

namespace velmora_cli {
namespace {

#ifdef _WIN32
constexpr const char* kFolderSeparators = "/\\";
#else
constexpr const char* kFolderSeparators = "/";
#endif

}  // namespace

CallFailure::CallFailure(std::string exportName, int32_t code, std::string records, std::string_view driver)
    : std::runtime_error(exportName + " returned " + DescribeResult(code, driver)),
      exportName_(std::move(exportName)),
      code_(code),
      records_(std::move(records)) {}

std::string ProgramFolder() {
#ifdef _WIN32
    std::wstring program(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0 || length >= program.size()) return ".\\";
    program.resize(length);
    return std::filesystem::path(program).parent_path().string() + "\\";
#else
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "./";
    return program.parent_path().string() + "/";
#endif
}

std::string DefaultLibrary() {
    const std::string beside = ProgramFolder() + velmora_host::VelmoraFileName();
    if (std::filesystem::exists(beside)) return beside;
#ifdef VELMORA_LIBRARY_SONAME
    return VELMORA_LIBRARY_SONAME;
#else
    return velmora_host::VelmoraFileName();
#endif
}

HostSession::HostSession(const std::string& libraryPath, uint32_t outputSize) : buffer_(outputSize, '\0') {
    const std::string path = libraryPath.empty() ? DefaultLibrary() : libraryPath;
    if (!library_.Open(path)) throw SetupFailure("cannot load the library " + path + ": " + library_.Error());
    std::string missing;
    if (!velmora_host::BindExports(library_, api_, &missing)) {
        throw SetupFailure(path + " does not export " + missing + ": is it VELMORA?");
    }
    // The library cannot see the buffer's size: tell it once, before any card operation.
    api_.SET_OUTPUT_SIZE(outputSize);
}

void HostSession::LoadDriver(const std::string& name) {
    std::string driver = name;
    if (name.find_first_of(kFolderSeparators) == std::string::npos) {
        const std::string beside = ProgramFolder() + name;
        if (std::filesystem::exists(beside + velmora_host::DriverSuffix())) driver = beside;
    }
    driverName_ = driver;
    const int32_t result = api_.LOAD_INTERFACE(driver.c_str());
    if (result != RC_OK) {
        throw SetupFailure("LOAD_INTERFACE(\"" + driver + "\") returned " + DescribeResult(result) +
                           " (the library looked for " + driver + velmora_host::DriverSuffix() + ")");
    }
}

std::string HostSession::Answer() const {
    return std::string(buffer_.data(), strnlen(buffer_.data(), buffer_.size()));
}

void HostSession::Check(const std::string& exportName, int32_t result, bool withAnswer) const {
    if (result != RC_OK) throw CallFailure(exportName, result, withAnswer ? Answer() : "", driverName_);
}

}  // namespace velmora_cli
