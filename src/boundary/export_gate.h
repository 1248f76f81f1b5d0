// Every export runs alone: calls from several threads take turns at one lock. A call that
// comes back into the library on a thread already inside it (a reader driver calling an
// export from CARD_APDU) is refused rather than left to deadlock or to tear the state.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "base/result_code.h"
#include "platform/platform.h"

namespace velmora {

// The thread inside the library, 0 for none. Only that thread ever finds its own id here.
inline constinit std::atomic<std::uintptr_t> threadInsideLibrary{0};

template <typename Call>
ResultCode RunExclusive(Call&& call) noexcept {
    const std::uintptr_t self = platform::CurrentThreadId();
    if (threadInsideLibrary.load(std::memory_order_relaxed) == self) return RC_REENTRANT_CALL;
    platform::LockLibrary();
    threadInsideLibrary.store(self, std::memory_order_relaxed);
    const ResultCode result = std::forward<Call>(call)();
    threadInsideLibrary.store(0, std::memory_order_relaxed);
    platform::UnlockLibrary();
    return result;
}

}  // namespace velmora
