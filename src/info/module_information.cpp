#include "info/module_information.h"

namespace velmora {

ResultCode ReadModuleInformation() { return RC_NOT_AVAILABLE; }
std::int32_t ModuleGeneration() noexcept { return 0; }
ResultCode ReturnModuleInformation() { return RC_NOT_AVAILABLE; }
void ReleaseModuleInformation() noexcept {}

}  // namespace velmora
