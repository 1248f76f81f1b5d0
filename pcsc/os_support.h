// What the driver needs from the operating system besides PC/SC: a lock, and a place for the
// debug trace.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

namespace velmora_pcsc {

// The i686 mingw compiler with Windows threads has no std::mutex: a slim lock there.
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

class LockGuard {
public:
    explicit LockGuard(DriverLock& lock) noexcept : lock_(lock) { lock_.Lock(); }
    ~LockGuard() { lock_.Unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    DriverLock& lock_;
};

// Standard error, and on Windows the debugger's output as well (a host without a console).
inline void WriteTraceLine(const std::string& line) {
    const std::string text = "velmora_pcsc: " + line + "\n";
    std::fputs(text.c_str(), stderr);
#ifdef _WIN32
    OutputDebugStringA(text.c_str());
#endif
}

}  // namespace velmora_pcsc
