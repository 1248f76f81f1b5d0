#include "boundary/library_lifecycle.h"

#include "boundary/output_text.h"
#include "card/card_commands.h"
#include "card/driver_binding.h"
#include "info/module_information.h"
#include "platform/platform.h"
#include "transaction/number_text.h"
#include "transaction/rates_and_items.h"
#include "transaction/transaction.h"

namespace velmora {

void OnLibraryLoad() noexcept {
    try {
        UseNumberFormat(platform::ReadUserNumberFormat());
    } catch (...) {
        // Keep the built-in "." and "," when the locale cannot be read.
    }
}

void OnLibraryUnload(bool processTerminating) noexcept {
    ReleaseOutputText();
    ReleaseModuleInformation();
    ReleaseCertificateText();
    ReleaseTransactionTexts();
    ReleaseItemList();
    ReleaseDriverLibrary(processTerminating);
}

}  // namespace velmora
