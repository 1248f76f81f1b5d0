// The library's load and unload: the operating system calls these hooks, nothing else does.
#ifdef _WIN32
#include <windows.h>
#endif

#include "boundary/library_state.h"
#include "platform/platform.h"

namespace velmora {
namespace {

// Process attach: reads the user's number format and opens the trace file if one is named;
// no other work.
void OnLibraryLoad() noexcept {
    libraryState->trace.Open();
    try {
        libraryState->numbers.Use(platform::ReadUserNumberFormat());
    } catch (...) {
        // Keep the built-in "." and "," when the locale cannot be read.
    }
}

// Process detach: releases everything the library holds, then, last, the reader driver
// library loaded last. When the process is ending its libraries go with it.
void OnLibraryUnload(bool processTerminating) noexcept {
    const platform::LibraryHandle driverLibrary = libraryState->driver.library;
    libraryState->trace.Close();
    libraryState.Release();
    if (driverLibrary != nullptr && !processTerminating) platform::FreeDriverLibrary(driverLibrary);
}

}  // namespace
}  // namespace velmora

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) velmora::OnLibraryLoad();
    // A non-null reserved argument means the process is ending.
    if (reason == DLL_PROCESS_DETACH) velmora::OnLibraryUnload(reserved != nullptr);
    return TRUE;
}
#else
namespace {

__attribute__((constructor)) void OnLoad() { velmora::OnLibraryLoad(); }
__attribute__((destructor)) void OnUnload() { velmora::OnLibraryUnload(false); }

}  // namespace
#endif
