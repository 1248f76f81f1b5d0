// Unit tests drive the subsystems with fresh parts of the library's state, made for each
// test, and the fake reader driver loaded into them.
#pragma once

#include <gtest/gtest.h>

#include "card/card_state.h"
#include "card/driver_binding.h"
#include "info/module_information.h"
#include "support/library_fixture.h"
#include "transaction/number_text.h"
#include "transaction/rates_and_items.h"

namespace velmora_test {

struct LibraryParts {
    velmora::DriverBinding driver;
    velmora::CardState cardState;
    velmora::ModuleInformation information;
    velmora::SaleState sale;
    velmora::NumberSeparators numbers;
    velmora::Card card{driver, cardState};
    velmora::Module module{card, information};

    // LOAD_INTERFACE's work with the fake driver.
    void LoadFakeDriver() { ASSERT_EQ(velmora::LoadInterface(driver, DriverName("fakereader")), RC_OK); }
};

}  // namespace velmora_test
