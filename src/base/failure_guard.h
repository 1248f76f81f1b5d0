// Failure guards: the only place where a failure signalled inside the library becomes a
// result code. No exception crosses an export.
#pragma once

#include <utility>

#include "base/result_code.h"

namespace velmora {

// Runs one step; any failure it signals (a conversion failure, exhausted memory) becomes
// failureCode.
template <typename Step>
ResultCode RunGuarded(ResultCode failureCode, Step&& step) noexcept {
    try {
        return std::forward<Step>(step)();
    } catch (...) {
        return failureCode;
    }
}

}  // namespace velmora
