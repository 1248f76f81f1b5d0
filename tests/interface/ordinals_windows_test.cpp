// The built DLL on Windows: each export of the table at its ordinal, and no export beyond them.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "support/library_fixture.h"
#include "velmora_host.h"
#include "velmora_interface.h"

namespace {

using velmora_interface::kExports;

TEST(Ordinals, EachExportOfTheTableSitsAtItsOrdinal) {
    const std::string path = velmora_test::BinaryFolder() + velmora_host::VelmoraFileName();
    HMODULE library = LoadLibraryA(path.c_str());
    ASSERT_NE(library, nullptr) << path << ": error " << GetLastError();
    for (const velmora_interface::Export& entry : kExports) {
        const FARPROC byName = GetProcAddress(library, entry.name);
        const FARPROC byOrdinal = GetProcAddress(library, MAKEINTRESOURCEA(entry.ordinal));
        EXPECT_NE(byName, nullptr) << entry.name;
        EXPECT_EQ(byOrdinal, byName) << entry.name << " is not at ordinal " << entry.ordinal;
    }
    const int beyond = static_cast<int>(std::size(kExports)) + 1;
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(beyond)), nullptr) << "an export at ordinal " << beyond;
    FreeLibrary(library);
}

}  // namespace
