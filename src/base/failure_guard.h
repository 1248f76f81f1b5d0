// Failure guards: the only place where a failure signalled inside the library becomes a
// result code. No exception crosses an export.
#pragma once

#include <new>
#include <utility>

#include "base/result_code.h"

namespace velmora {

// Runs one step; exhausted memory becomes RC_OUT_OF_MEMORY, so that a host can tell it from
// the step's own failure, and any other failure it signals (a conversion failure) becomes
// failureCode.
template <typename Step>
ResultCode RunGuarded(ResultCode failureCode, Step&& step) noexcept {
    try {
        return std::forward<Step>(step)();
    } catch (const std::bad_alloc&) {
        return RC_OUT_OF_MEMORY;
    } catch (...) {
        return failureCode;
    }
}

}  // namespace velmora
