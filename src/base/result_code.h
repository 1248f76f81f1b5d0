#pragma once

#include <cstdint>

#include "velmora.h"

namespace velmora {

using ResultCode = std::int32_t;

}  // namespace velmora
