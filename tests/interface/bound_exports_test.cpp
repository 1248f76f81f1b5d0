// The host's binding of the library against the interface table: one member per export, each
// bound to the export of that name.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "support/library_fixture.h"
#include "velmora_host.h"
#include "velmora_interface.h"

namespace {

using velmora_interface::kExports;

static_assert(sizeof(velmora_host::VelmoraExports) == std::size(kExports) * sizeof(void*),
              "VelmoraExports holds one pointer per export of the table");

TEST(BoundExports, EveryExportOfTheTableIsBoundToItsName) {
    velmora_host::DynamicLibrary library(velmora_test::BinaryFolder() + velmora_host::VelmoraFileName());
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    velmora_host::VelmoraExports exports;
    std::string missing;
    ASSERT_TRUE(velmora_host::BindExports(library, exports, &missing)) << missing;

    // The members in the table's order, as the list macro declares them.
    const void* const bound[] = {
#define VELMORA_BOUND_POINTER(name) reinterpret_cast<const void*>(exports.name),
        VELMORA_FOR_EACH_EXPORT(VELMORA_BOUND_POINTER)
#undef VELMORA_BOUND_POINTER
    };
    ASSERT_EQ(std::size(bound), std::size(kExports));
    for (std::size_t i = 0; i < std::size(kExports); ++i) {
        EXPECT_NE(bound[i], nullptr) << kExports[i].name;
        EXPECT_EQ(bound[i], library.Symbol(kExports[i].name)) << kExports[i].name << " is bound to another export";
    }
}

TEST(BoundExports, ALibraryWithoutTheExportsNamesTheFirstOneMissing) {
    velmora_host::DynamicLibrary driver(velmora_test::BinaryFolder() + "fakereader" + velmora_host::DriverSuffix());
    ASSERT_TRUE(driver.IsOpen()) << driver.Error();
    velmora_host::VelmoraExports exports;
    std::string missing;
    EXPECT_FALSE(velmora_host::BindExports(driver, exports, &missing));
    EXPECT_EQ(missing, kExports[0].name);
}

TEST(BoundExports, TheTableTakesOrdinalsInOrderAndFourBytesAnArgument) {
    for (std::size_t i = 0; i < std::size(kExports); ++i) {
        const velmora_interface::Export& entry = kExports[i];
        EXPECT_EQ(entry.ordinal, static_cast<int>(i) + 1) << entry.name;
        EXPECT_EQ(entry.argumentBytes, 4 * entry.argumentCount) << entry.name;
        EXPECT_EQ(std::string(entry.decoratedName),
                  std::string(entry.name) + "@" + std::to_string(entry.argumentBytes));
    }
}

}  // namespace
