// The one lock around a reader driver's state, for both drivers (qorsim and velmora_pcsc).
// The i686 mingw compiler with Windows threads has no std::mutex: a slim reader/writer lock
// on Windows, std::mutex elsewhere.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

namespace velmora_drivers {

class DriverLock {
public:
#ifdef _WIN32
    void Lock() noexcept { AcquireSRWLockExclusive(&lock_); }
    void Unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
#else
    void Lock() noexcept { mutex_.lock(); }
    void Unlock() noexcept { mutex_.unlock(); }

private:
    std::mutex mutex_;
#endif
};

class DriverLockGuard {
public:
    explicit DriverLockGuard(DriverLock& lock) noexcept : lock_(lock) { lock_.Lock(); }
    ~DriverLockGuard() { lock_.Unlock(); }
    DriverLockGuard(const DriverLockGuard&) = delete;
    DriverLockGuard& operator=(const DriverLockGuard&) = delete;

private:
    DriverLock& lock_;
};

}  // namespace velmora_drivers
