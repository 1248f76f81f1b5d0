// Everything the library holds from load to unload, in one owner: each part belongs to the
// subsystem that declares it, and only that subsystem writes it. The exports hand each call
// the parts it needs.
#pragma once

#include <cstdint>

#include "base/library_wide.h"
#include "base/records.h"
#include "base/trace.h"
#include "card/card_state.h"
#include "card/driver_binding.h"
#include "info/module_information.h"
#include "transaction/number_text.h"
#include "transaction/rates_and_items.h"

namespace velmora {

struct LibraryState {
    DriverBinding driver;
    CardState card;
    ModuleInformation module;
    SaleState sale;
    NumberSeparators numbers;
    std::uint32_t outputCapacity = kDefaultOutputCapacity;  // as SET_OUTPUT_SIZE declared it
    Trace trace;
};

// Made on first use (the load hook's), released once at unload.
inline constinit LibraryWide<LibraryState> libraryState;

}  // namespace velmora
