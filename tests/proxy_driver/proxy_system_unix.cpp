/*
 * Implements the proxy's system needs on Unix-like systems with dlopen, dladdr and raw file
 * descriptors. The handshake writes one byte to the reached descriptor, then blocks reading one
 * byte, or end of file, from the continue descriptor.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "proxy_system.h"

namespace proxy_driver {
namespace {

int Descriptor(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Only a whole decimal text from 0 to 65535 counts; anything else, including an empty text,
    // gives -1, which skips that half of the handshake.
    return end != text.c_str() && *end == '\0' && value >= 0 && value < 65536 ? static_cast<int>(value) : -1;
}

}  // namespace

const char* DriverSuffix() { return ".so"; }

std::string OwnFolder() {
    Dl_info info{};
    // dladdr on a function of this library names the shared object that holds it, which is the
    // proxy's own file, not the test program.
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) return "";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    // A bare file name with no slash means the current folder.
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

void* LoadDriver(const std::string& path, std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error != nullptr) *error = dlerror();
    return library;
}

void* FindEntry(void* library, const char* name) { return dlsym(library, name); }

void SignalReachedAndWait(const std::string& reached, const std::string& continueAt) {
    const int out = Descriptor(reached);
    if (out >= 0) {
        // A write cut short by a signal is tried again; any other error gives up without
        // signalling.
        while (write(out, "R", 1) < 0 && errno == EINTR) {
        }
    }
    const int in = Descriptor(continueAt);
    if (in >= 0) {
        char byte = 0;
        // Returns on one byte, on end of file (read gives 0), or on an error other than EINTR.
        while (read(in, &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace proxy_driver
