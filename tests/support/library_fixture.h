// Tests that drive the built library through its exports, as a host does, with the fake
// reader driver behind it. Every test loads a fresh copy of the library, so no state is
// carried from one test to the next.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_driver/fake_driver_control.h"
#include "velmora_host.h"

namespace velmora_test {

// Folder of the test programs, libraries and drivers, with a trailing separator; empty on
// Windows, where the loader looks beside the program first.
std::string BinaryFolder();
// The same folder on every platform, read from the running program's own path.
std::string ProgramFolder();
// A driver name as a host passes it to LOAD_INTERFACE (no extension).
std::string DriverName(const std::string& baseName);
// Whether the driver library is loaded in this process (without loading it).
bool IsDriverLoaded(const std::string& baseName);

class FakeDriver {
public:
    explicit FakeDriver(const std::string& baseName = "fakereader");
    void Reset() const { reset_(); }
    // Answer a command (exact text, or prefix with FAKE_PREFIX) once, or always with FAKE_ALWAYS.
    void Script(const std::string& match, int32_t result, const std::string& response = "",
                int32_t flags = 0) const {
        script_(match.c_str(), flags, result, response.c_str());
    }
    void SetStartResult(int32_t result) const { setStartResult_(result); }
    void SetValueResult(int32_t result) const { setValueResult_(result); }
    void SetLogging(bool on) const { setLogging_(on ? 1 : 0); }
    // CARD_APDU calls it before answering; nullptr stops it.
    void SetCallback(FakeCallbackFn callback) const { setCallback_(callback); }
    // Every call the driver received, one entry each: "START_CARD", "CARD_APDU <text>", ...
    std::vector<std::string> Calls() const;
    // The commands alone, as received.
    std::vector<std::string> Commands() const;
    // The extra value each CARD_APDU found on entry.
    std::string ExtraValues() const { return extraLog_(); }
    int32_t Identity() const { return identity_(); }

private:
    velmora_host::DynamicLibrary library_;
    FakeResetFn reset_ = nullptr;
    FakeScriptFn script_ = nullptr;
    FakeSetResultFn setStartResult_ = nullptr;
    FakeSetResultFn setValueResult_ = nullptr;
    FakeSetResultFn setLogging_ = nullptr;
    FakeSetCallbackFn setCallback_ = nullptr;
    FakeLogFn log_ = nullptr;
    FakeLogFn extraLog_ = nullptr;
    FakeIdentityFn identity_ = nullptr;
};

inline constexpr const char* kSelectQor = "00 A4 04 0C 08 D2 76 00 01 48 51 4F 52";

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // LOAD_INTERFACE with the fake driver; asserts that it loads.
    void LoadFakeDriver();
    // Loads a fresh copy of the library (state as at process start).
    void ReloadLibrary();

    velmora_host::DynamicLibrary library_;
    velmora_host::VelmoraExports api_;
    FakeDriver fake_;
    std::vector<char> buffer_ = std::vector<char>(4096, '\x7f');
    char* Output() { return buffer_.data(); }
    std::string OutputString() const { return std::string(buffer_.data()); }
};

}  // namespace velmora_test
