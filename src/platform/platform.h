// The operating-system layer: the only code that differs between Windows and Linux.
#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

using LibraryHandle = void*;

// Loads the reader driver "name" + ".dll" (Windows: ANSI to wide, standard search order)
// or "name" + ".so" (Linux: dlopen, the loader's search). Null when the load fails.
LibraryHandle LoadDriverLibrary(std::string_view name);
void* FindEntryPoint(LibraryHandle library, const char* entryPointName);
void FreeDriverLibrary(LibraryHandle library) noexcept;

// Decimal and thousands separators of the user's locale, as 8-bit texts.
struct NumberFormat {
    std::string decimalSeparator = ".";
    std::string thousandsSeparator = ",";
};
NumberFormat ReadUserNumberFormat();

}  // namespace velmora::platform
