// The exclusive claim of one process on a state folder: two processes that each cached the
// module's state would sign with the same counters. An exclusive lock on the folder's file
// "lock": flock on Unix (folder_lock_unix.cpp), LockFileEx on Windows (folder_lock_win.cpp).
#pragma once

#include <string>
#ifndef _WIN32
#include <sys/types.h>
#endif

namespace qorsim {

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { Release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock file in directory without waiting. Keeps a lock this process already
    // holds on the same folder; lets go of one on another folder first. False with a reason
    // when another process holds it or the lock file cannot be opened.
    bool Acquire(const std::string& directory, std::string& problem);
    void Release() noexcept;
    // False in a child forked after the lock was taken: the lock belongs to the parent.
    bool HeldByThisProcess() const noexcept;

private:
#ifdef _WIN32
    void* file_ = nullptr;  // the lock file's HANDLE
#else
    int fd_ = -1;
    pid_t owner_ = 0;
#endif
    std::string directory_;
};

}  // namespace qorsim
