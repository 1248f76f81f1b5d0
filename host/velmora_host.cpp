#include "velmora_host.h"

namespace velmora_host {

bool BindExports(const DynamicLibrary& library, VelmoraExports& exports, std::string* missing) {
#define VELMORA_BIND_EXPORT(name)                     \
    if (!library.Bind(exports.name, #name)) {         \
        if (missing != nullptr) *missing = #name;     \
        return false;                                 \
    }
    VELMORA_FOR_EACH_EXPORT(VELMORA_BIND_EXPORT)
#undef VELMORA_BIND_EXPORT
    return true;
}

}  // namespace velmora_host
