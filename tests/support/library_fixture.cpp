#include "support/library_fixture.h"

#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace velmora_test {

std::string BinaryFolder() {
#ifdef _WIN32
    return "";
#else
    return VELMORA_TEST_BINARY_FOLDER "/";
#endif
}

std::string ProgramFolder() {
#ifdef _WIN32
    char path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    const std::string program(path, length);
    return program.substr(0, program.find_last_of("\\/") + 1);
#else
    return BinaryFolder();
#endif
}

std::string DriverName(const std::string& baseName) { return BinaryFolder() + baseName; }

bool IsDriverLoaded(const std::string& baseName) {
    const std::string path = DriverName(baseName) + velmora_host::DriverSuffix();
#ifdef _WIN32
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
#endif
}

FakeDriver::FakeDriver(const std::string& baseName) {
    const std::string path = DriverName(baseName) + velmora_host::DriverSuffix();
    if (!library_.Open(path)) throw std::runtime_error("cannot load " + path + ": " + library_.Error());
    bool bound = library_.Bind(reset_, "FAKE_RESET") && library_.Bind(script_, "FAKE_SCRIPT") &&
                 library_.Bind(setStartResult_, "FAKE_SET_START_RESULT") &&
                 library_.Bind(setValueResult_, "FAKE_SET_VALUE_RESULT") &&
                 library_.Bind(setLogging_, "FAKE_SET_LOGGING") &&
                 library_.Bind(setCallback_, "FAKE_SET_CALLBACK") &&
                 library_.Bind(log_, "FAKE_LOG") && library_.Bind(extraLog_, "FAKE_EXTRA_LOG") &&
                 library_.Bind(identity_, "FAKE_IDENTITY");
    if (!bound) throw std::runtime_error("the fake driver lacks a control function");
}

std::vector<std::string> FakeDriver::Calls() const {
    std::vector<std::string> calls;
    std::istringstream lines(log_());
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
}

std::vector<std::string> FakeDriver::Commands() const {
    std::vector<std::string> commands;
    const std::string prefix = "CARD_APDU ";
    for (const std::string& call : Calls()) {
        if (call.compare(0, prefix.size(), prefix) == 0) commands.push_back(call.substr(prefix.size()));
    }
    return commands;
}

void LibraryTest::SetUp() {
    fake_.Reset();
    ReloadLibrary();
}

void LibraryTest::TearDown() { library_.Close(); }

void LibraryTest::ReloadLibrary() {
    library_.Close();
    const std::string path = BinaryFolder() + velmora_host::VelmoraFileName();
    ASSERT_TRUE(library_.Open(path)) << library_.Error();
    std::string missing;
    ASSERT_TRUE(velmora_host::BindExports(library_, api_, &missing)) << "missing export " << missing;
}

void LibraryTest::LoadFakeDriver() {
    ASSERT_EQ(api_.LOAD_INTERFACE(DriverName("fakereader").c_str()), RC_OK);
}

}  // namespace velmora_test
