// Helpers for the emulator's tests: loading qorsim.so (qorsim.dll) as a host loads a reader
// driver, per-test environment and state folders, other processes, hex texts, and checks of
// what it signs with the platform's cryptography (OpenSSL; CNG and crypt32 on Windows).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/types.h>
#endif

#include "velmora.h"
#include "velmora_host.h"

namespace qorsim_test {

using Bytes = std::vector<std::uint8_t>;

// On Windows without a folder: the loader looks beside the program first, where the tests
// and the DLLs are built.
std::string EmulatorPath();  // <bin>/qorsim.so, qorsim.dll
std::string DriverName();    // <bin>/qorsim, as LOAD_INTERFACE takes it
bool IsEmulatorLoaded();

// The module's key file in its state folder.
#ifdef _WIN32
inline constexpr const char* kKeyFile = "key.blob";
#else
inline constexpr const char* kKeyFile = "key.pem";
#endif

// A fresh, empty folder for one test under the build tree.
std::string FreshHome(const std::string& name);
std::string CurrentTestName();
// The names of the entries in a folder; none when it does not exist.
std::vector<std::string> FileNames(const std::string& folder);

// Sets and unsets environment variables, restoring the earlier values when destroyed. On
// Windows an empty value unsets the variable.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);

private:
    void Remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

// The running test's own module: a fresh state folder as QORSIM_HOME and none of the
// emulator's other settings (generation, faults). Returns the folder.
std::string UseFreshModule(ScopedEnvironment& environment);

// The emulator's six entry points, bound from the loaded qorsim.so (qorsim.dll).
class Emulator {
public:
    Emulator() = default;
    ~Emulator() { Unload(); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    bool Load();
    void Unload();

    struct Exchange {
        std::int32_t result = 0;
        std::string answer;
    };
    std::int32_t StartCard() const { return startCard_(); }
    Exchange Send(const std::string& command) const;
    // Sends and expects success; the answer as bytes.
    Bytes Ok(const std::string& command) const;
    // START_CARD and SELECT of the module application, both expected to succeed.
    void PowerAndSelect() const;

    VelmoraDriverValueFn swVersion_ = nullptr;
    VelmoraDriverValueFn hwVersion_ = nullptr;
    VelmoraStartCardFn startCard_ = nullptr;
    VelmoraCardApduFn cardApdu_ = nullptr;
    VelmoraDriverValueFn setApplHandle_ = nullptr;
    VelmoraDriverValueFn setDebugMode_ = nullptr;

private:
    velmora_host::DynamicLibrary library_;
};

// qorsim_test_process (see its source) running as a child, its standard input, output and
// error on pipes. Killed and waited for when destroyed.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // qorsim_test_process <mode> <folder>; false when it cannot be started.
    bool Start(const std::string& mode, const std::string& folder);
    // Writes one command line and returns the answer line ("<no answer>" after 20 s or at
    // the end of the output).
    std::string Ask(const std::string& command);
    // The next line of output, or nullopt once the output ended or after the timeout.
    std::optional<std::string> ReadLine(int timeoutMilliseconds = 20000);
    // SIGKILL (TerminateProcess), then waits for the end; the output already written stays readable.
    void Kill();
    // Closes its input and waits for it to end: its exit status, or 128 + signal (137 when killed on Windows).
    int Finish();
    // Every complete output line not read yet (the process has ended).
    std::vector<std::string> RemainingLines();
    // What it wrote to standard error so far.
    const std::string& Errors();

private:
    // Moves what the pipes hold into the buffers; waits up to the timeout (-1: no limit) for something.
    void Pump(int timeoutMilliseconds);
    bool OutputOpen() const;
    bool WriteInput(const std::string& text);
    void Wait();

#ifdef _WIN32
    void* process_ = nullptr;  // HANDLEs
    void* input_ = nullptr;
    void* output_ = nullptr;
    void* errors_ = nullptr;
#else
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
#endif
    int status_ = 0;
    std::string outputBuffer_;
    std::string errorBuffer_;
};

inline constexpr const char* kSelectApplication = "00 A4 04 0C 08 D2 76 00 01 48 51 4F 52";
inline constexpr const char* kSelectCertificate = "00 A4 00 0C 02 11 10";

// The whole text matches the ECMAScript regular expression (GoogleTest's own expressions on
// Windows have neither classes nor groups).
MATCHER_P(MatchesPattern, pattern, std::string(negation ? "does not match " : "matches ") + pattern) {
    return std::regex_match(arg, std::regex(pattern));
}

// Hex digits (spaces ignored) to bytes, and bytes to compact upper-case hex.
Bytes HexBytes(const std::string& hex);
std::string CompactHex(const Bytes& bytes);
std::string ByteText(const Bytes& bytes);  // bytes as characters
Bytes Concat(std::initializer_list<Bytes> parts);

// The command text of the transaction command or a report command with this data.
std::string TransactionCommand(const Bytes& record);
std::string ReportCommand(int p1, const Bytes& data);

// One data object of an answer: tag, value.
struct Element {
    std::uint8_t tag = 0;
    Bytes value;
};
// Tag-length-value elements one after another; an element running past the end fails the test.
std::vector<Element> SplitElements(const Bytes& bytes);
std::uint32_t BigEndianValue(const Bytes& bytes);
// A signed packed amount (sign nibble C or D), as the test reads it.
std::int64_t PackedAmountValue(const Bytes& bytes);

// The certificate read in 256-byte blocks as the library reads it.
Bytes ReadCertificateFile(const Emulator& emulator);
// Whether the 64-byte r||s signature over SHA-256 of the message verifies with the
// public key of the DER certificate.
bool VerifiesWithCertificate(const Bytes& certificate, const Bytes& message, const Bytes& signature);
bool CertificateIsP256(const Bytes& certificate);
// Whether the certificate's own signature verifies with its public key.
bool CertificateIsSelfSigned(const Bytes& certificate);

// Decodes a Base64 text (standard alphabet with padding).
Bytes Base64Bytes(const std::string& text);
// Decodes a GroupedBase32 text ("-" every fifth character, "=" padding).
Bytes GroupedBase32Bytes(const std::string& text);

}  // namespace qorsim_test
