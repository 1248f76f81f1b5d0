#include "output_files.h"

#include "usage_error.h"

namespace velmora_cli {

void RequireWritable(const std::string& option, const std::string& path) {
    if (const auto reason = WhyNotWritable(path)) {
        throw UsageError("--" + option + " " + path + " cannot be written (" + *reason +
                         "); nothing was signed");
    }
}

}  // namespace velmora_cli
