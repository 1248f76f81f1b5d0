// What the proxy driver needs from the system: loading the driver it forwards to, its own
// folder, and the handshake with a test. One file per system implements it.
#pragma once

#include <string>

namespace proxy_driver {

// The suffix a driver library's file has here: ".so" or ".dll".
const char* DriverSuffix();

// The folder this proxy's own file lies in, with a trailing separator; "" when unknown.
std::string OwnFolder();

// Loads the library at path (a full file name); nullptr and *error set when it fails.
void* LoadDriver(const std::string& path, std::string* error);
void* FindEntry(void* library, const char* name);

// Tells the test through reached (a file descriptor, on Windows an inherited handle, as a
// decimal text) that the planned command was reached, then waits until the test writes a
// byte to continueAt or closes it. An empty text skips that half.
void SignalReachedAndWait(const std::string& reached, const std::string& continueAt);

}  // namespace proxy_driver
