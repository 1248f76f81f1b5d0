// The files a sale writes once the module has signed it (the QR code's PNG, the journal).
// They are checked before the sale is signed, so that a signed sale never ends on a path
// that cannot be written.
#pragma once

#include <string>

#include "system.h"

namespace velmora_cli {

// Throws UsageError naming the option when its path cannot be written (WhyNotWritable).
void RequireWritable(const std::string& option, const std::string& path);

}  // namespace velmora_cli
