#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace velmora::platform {

LibraryHandle LoadDriverLibrary(std::string_view name) {
    const std::string fileName = std::string(name) + ".so";
    return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindEntryPoint(LibraryHandle library, const char* entryPointName) {
    return dlsym(library, entryPointName);
}

void FreeDriverLibrary(LibraryHandle library) noexcept { dlclose(library); }

namespace {

// The locale the environment names for numbers; the host's own setlocale state is not ours
// to read or change.
const char* NumericLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

}  // namespace

NumberFormat ReadUserNumberFormat() {
    NumberFormat format;
    locale_t numeric = newlocale(LC_NUMERIC_MASK, NumericLocaleName(), static_cast<locale_t>(0));
    if (numeric == static_cast<locale_t>(0)) return format;
    const char* decimal = nl_langinfo_l(RADIXCHAR, numeric);
    const char* thousands = nl_langinfo_l(THOUSEP, numeric);
    if (decimal != nullptr && decimal[0] != '\0') format.decimalSeparator = decimal;
    format.thousandsSeparator = thousands != nullptr ? thousands : "";
    freelocale(numeric);
    return format;
}

namespace {

pthread_mutex_t libraryLock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

void LockLibrary() noexcept { pthread_mutex_lock(&libraryLock); }

void UnlockLibrary() noexcept { pthread_mutex_unlock(&libraryLock); }

std::uintptr_t CurrentThreadId() noexcept {
    // pthread_t is an integer or a pointer on the systems we build for; either converts.
    return (std::uintptr_t)pthread_self();
}

}  // namespace velmora::platform
