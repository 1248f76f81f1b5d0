// The module's identity and version (data object 01F1) and the generation derived from it.
#pragma once

#include <cstdint>

#include "base/records.h"
#include "base/result_code.h"

namespace velmora {

// Reads and decodes 01F1 into the module information; appends nothing to the output.
ResultCode ReadModuleInformation();
// 0 until read since the card was last started, or for an unknown version text; else 1 or 2.
std::int32_t ModuleGeneration() noexcept;
// QOR_INFORMATION's work: the nine records.
ResultCode ReturnModuleInformation(Records& records);
void ReleaseModuleInformation() noexcept;

}  // namespace velmora
