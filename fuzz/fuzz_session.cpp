#include "fuzz_session.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace velmora_fuzz {
namespace {

constexpr uint32_t kOutputCapacity = 1 << 20;
std::vector<char> outputBuffer(kOutputCapacity);

}  // namespace

void StartSession(FuzzAnswerSource source) {
    static bool loaded = false;
    const std::string driver = VELMORA_FUZZ_BINARY_FOLDER "/fuzzreader";
    if (!loaded) {
        if (LOAD_INTERFACE(driver.c_str()) != RC_OK) {
            std::fprintf(stderr, "cannot load %s.so\n", driver.c_str());
            std::abort();
        }
        SET_OUTPUT_SIZE(kOutputCapacity);
        loaded = true;
    }
    void* handle = dlopen((driver + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto setSource = reinterpret_cast<FuzzSetSourceFn>(dlsym(handle, "FUZZ_SET_SOURCE"));
    setSource(source);
    dlclose(handle);
}

char* Output() { return outputBuffer.data(); }

}  // namespace velmora_fuzz
