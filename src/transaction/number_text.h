// Rate and quantity texts, read with the separators of the user's locale.
#pragma once

#include "platform/platform.h"

namespace velmora {

// Taken once when the library is loaded.
void UseNumberFormat(const platform::NumberFormat& format);

}  // namespace velmora
