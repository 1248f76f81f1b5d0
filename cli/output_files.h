// The files a sale writes once the module has signed it (the QR code's PNG, the journal).
// They are checked before the sale is signed, so that a signed sale never ends on a path
// that cannot be written.
#pragma once

#include <optional>
#include <string>

namespace velmora_cli {

// Why path cannot be written, or nothing when it can. An existing file is opened for
// writing without being changed; a new one is created and removed again, which is the one
// test every file system answers truly (also for root and on read-only mounts).
std::optional<std::string> WhyNotWritable(const std::string& path);

// Throws UsageError naming the option when its path cannot be written.
void RequireWritable(const std::string& option, const std::string& path);

}  // namespace velmora_cli
