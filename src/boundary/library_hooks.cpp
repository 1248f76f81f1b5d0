// The library's load and unload: the operating system calls these hooks, nothing else does.
#ifdef _WIN32
#include <windows.h>
#endif

#include "card/card_commands.h"
#include "card/driver_binding.h"
#include "info/module_information.h"
#include "platform/platform.h"
#include "transaction/number_text.h"
#include "transaction/rates_and_items.h"
#include "transaction/transaction.h"

namespace velmora {
namespace {

// Process attach: reads the user's number format; no other work.
void OnLibraryLoad() noexcept {
    try {
        UseNumberFormat(platform::ReadUserNumberFormat());
    } catch (...) {
        // Keep the built-in "." and "," when the locale cannot be read.
    }
}

// Process detach: releases the texts, then the reader driver library.
void OnLibraryUnload(bool processTerminating) noexcept {
    ReleaseModuleInformation();
    ReleaseCertificateText();
    ReleaseTransactionTexts();
    ReleaseItemList();
    ReleaseDriverLibrary(processTerminating);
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
